#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

// Appends the low `byteCount` bytes of `value`, least significant first, as the Ogg, Opus and RIFF headers store them.
inline void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace orvane
