#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Standard Base64 (RFC 4648 section 4) with padding.
std::string base64Encode(std::string_view bytes);
// Strict: only the standard alphabet, a length that is a multiple of four, padding only at the end, no white space.
// None for anything else.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace orvane
