#include "orvane/session/rules/LowercaseSnakeToken.h"

#include <algorithm>

namespace orvane {

bool isLowercaseSnakeToken(std::string_view text) {
    // Byte-wise on purpose: a UTF-8 continuation byte is never one of these, so non-ASCII text always fails.
    return std::ranges::all_of(
        text, [](char byte) { return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || byte == '_'; });
}

} // namespace orvane
