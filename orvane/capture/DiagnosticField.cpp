#include "orvane/capture/DiagnosticField.h"

#include <cstdio>

namespace orvane {

std::string diagnosticNumberField(std::string_view key, double value) {
    char number[400]; // "%.0f" of the largest double needs 309 digits
    std::snprintf(number, sizeof number, "%.0f", value);
    std::string field(key);
    field += '=';
    field += number;
    return field;
}

} // namespace orvane
