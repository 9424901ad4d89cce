#pragma once

#include <string>
#include <string_view>

namespace orvane {

// One key=value field of a capture diagnostic line: a number printed with "%.0f" (milliseconds without decimals; the
// unit stands only in the key).
std::string diagnosticNumberField(std::string_view key, double value);

} // namespace orvane
