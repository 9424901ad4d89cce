#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::linux_host {

// Standard alphabet with padding (RFC 4648 §4).
std::string base64Encode(std::span<const std::uint8_t> bytes);
// Strict: only the standard alphabet, correct padding, no white space. None for anything else.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace orvane::platform::linux_host
