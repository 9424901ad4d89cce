/*
 * Converts between character offsets and UTF-16 unit offsets over UTF-8 text by walking it from
 * the start, one character at a time. Every function measures each character with
 * offsetsCharacterAt, so they all count ill-formed bytes the same way. Each conversion costs time
 * linear in the offset.
 */
#include "platform/linux/atspi/AtspiTextOffsets.h"

#include <algorithm>

namespace orvane::platform::linux_host {

namespace {

// The defaults of one byte and one unit are what `{}` returns for a lone or ill-formed byte.
struct OffsetsCharacter {
    std::size_t bytes = 1;
    std::int64_t units = 1;
};

bool offsetsIsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The character that starts at `index`: its length in bytes and in UTF-16 units. A lead byte whose continuation
// bytes are missing or wrong is one ill-formed byte.
OffsetsCharacter offsetsCharacterAt(std::string_view text, std::size_t index) {
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = 1;
    std::int64_t units = 1;
    // Only four-byte sequences lie outside the Basic Multilingual Plane and take a surrogate pair.
    // A lead of 0x80–0xC1 or 0xF5–0xFF falls through as one byte. Example: C3 A9 gives 2 bytes and
    // 1 unit.
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        units = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    }
    if (index + length > text.size())
        return {};
    for (std::size_t next = 1; next < length; ++next)
        if (!offsetsIsContinuation(static_cast<unsigned char>(text[index + next])))
            return {};
    return {length, units};
}

} // namespace

std::int64_t utf16Length(std::string_view text) {
    std::int64_t units = 0;
    for (std::size_t index = 0; index < text.size();) {
        const auto character = offsetsCharacterAt(text, index);
        index += character.bytes;
        units += character.units;
    }
    return units;
}

std::int64_t characterCount(std::string_view text) {
    std::int64_t characters = 0;
    for (std::size_t index = 0; index < text.size(); ++characters)
        index += offsetsCharacterAt(text, index).bytes;
    return characters;
}

std::int64_t utf16OffsetOfCharacter(std::string_view text, std::int64_t characters) {
    std::int64_t units = 0;
    std::size_t index = 0;
    // A negative count runs no step and gives 0.
    for (std::int64_t seen = 0; seen < characters && index < text.size(); ++seen) {
        const auto character = offsetsCharacterAt(text, index);
        index += character.bytes;
        units += character.units;
    }
    return units;
}

std::optional<std::int64_t> characterOffsetOfUtf16(std::string_view text, std::int64_t units) {
    if (units < 0)
        return std::nullopt;
    std::int64_t seenUnits = 0;
    std::int64_t characters = 0;
    for (std::size_t index = 0; index < text.size(); ++characters) {
        const auto character = offsetsCharacterAt(text, index);
        // Example over "a" followed by a four-byte character: units 2 stops here with 1, since 1 +
        // 2 > 2. Units 3 runs to the end and returns 2.
        if (seenUnits + character.units > units)
            return characters;
        index += character.bytes;
        seenUnits += character.units;
    }
    // Units 4 on that text leaves seenUnits at 3, so the result is none.
    if (seenUnits < units)
        return std::nullopt;
    return characters;
}

std::string_view charactersOf(std::string_view text, std::int64_t first, std::int64_t last) {
    auto byteOf = [text](std::int64_t characters) {
        std::size_t index = 0;
        for (std::int64_t seen = 0; seen < characters && index < text.size(); ++seen)
            index += offsetsCharacterAt(text, index).bytes;
        return index;
    };
    const auto start = byteOf(std::max<std::int64_t>(first, 0));
    // A negative last, or a last before first, makes end equal start and gives an empty view.
    const auto end = std::max(start, byteOf(last));
    return text.substr(start, end - start);
}

} // namespace orvane::platform::linux_host
