#pragma once

#include <string_view>

namespace orvane {

// Whether a telemetry value looks like a token ("repaste_within_10s"): every byte an ASCII digit, the underscore or an
// ASCII lower-case letter. Any other byte (upper case, a hyphen, a space, any byte of a non-ASCII character) fails it;
// the empty text passes. The payload sanitiser admits such values as they are.
bool isLowercaseSnakeToken(std::string_view text);

} // namespace orvane
