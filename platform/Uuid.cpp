/*
 * Formats a 16-byte identifier as 36-character hyphenated hexadecimal text in either case, parses
 * that same text back, and stamps version-4 and variant bits onto random bytes.
 */
#include "platform/Uuid.h"

namespace orvane::platform {

namespace {

// Written into place: the history index formats one per row it loads.
std::string format(const std::array<std::uint8_t, 16>& bytes, const char* digits) {
    // The string starts as 36 hyphens, and the loop skips `at` past the four hyphen positions (8,
    // 13, 18, 23) before bytes 4, 6, 8 and 10. Each byte fills two digits: 0xE6 gives 'E' then
    // '6'.
    std::string text(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            ++at;
        text[at++] = digits[bytes[i] >> 4];
        text[at++] = digits[bytes[i] & 0x0f];
    }
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string Uuid::upperString() const {
    return format(bytes, "0123456789ABCDEF");
}

std::string Uuid::lowerString() const {
    return format(bytes, "0123456789abcdef");
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    // Hyphens are required at exactly 8, 13, 18 and 23, and every other position is read as a
    // digit pair. Reading `i + 1` stays in range because the last pair starts at 34.
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return uuid;
}

Uuid Uuid::fromRandomBytes(std::array<std::uint8_t, 16> random) {
    // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10: bytes 0xFF and
    // 0xFF turn into 0x4F and 0xBF.
    random[6] = static_cast<std::uint8_t>((random[6] & 0x0f) | 0x40);
    random[8] = static_cast<std::uint8_t>((random[8] & 0x3f) | 0x80);
    return Uuid{random};
}

} // namespace orvane::platform
