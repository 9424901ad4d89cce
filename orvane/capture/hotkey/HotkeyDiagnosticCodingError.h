#pragma once

#include "concurrency/Error.h"

#include <string>

namespace orvane {

// A hotkey diagnostic record that could not be read back from its JSON form: the message names the key at fault.
class HotkeyDiagnosticCodingError : public Error {
public:
    explicit HotkeyDiagnosticCodingError(std::string detail) : Error(std::move(detail)) {}
};

} // namespace orvane
