/*
 * Formats byte sequences such as digests as lower-case hexadecimal text, and builds random UUIDs
 * from the port's randomBytes.
 */
#include "platform/Crypto.h"

namespace orvane::platform {

std::string toLowerHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // The high nibble comes first, so byte 0x3f becomes "3f".
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0f];
    }
    return text;
}

Uuid Crypto::randomUuid() {
    std::array<std::uint8_t, 16> random{};
    if (auto result = randomBytes(random); !result)
        throw result.error();
    return Uuid::fromRandomBytes(random);
}

} // namespace orvane::platform
