/*
 * Checks and trims UTF-8 text. decodeAt decodes one code point forward and rejects overlong forms,
 * surrogates and values above U+10FFFF. decodeBefore finds the code point that ends at a given
 * offset by stepping back over continuation bytes. isValidUtf8 walks the text with decodeAt and
 * skips ASCII runs eight bytes at a time. Trimming validates the whole text first, then works
 * inward from both ends with the two decoders; on malformed text it falls back to single bytes and
 * strips ASCII white space only. Word counting treats each malformed byte as a one-byte, non-blank
 * character, and the remaining checks are plain tests on ASCII byte ranges.
 */
#include "orvane/foundation/TextChecks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace orvane {
namespace {

// 0x09-0x0D is \t \n \v \f \r. 0x85 and 0xA0 count only as decoded code points: the raw-byte
// fallbacks below refuse any byte of 0x80 or more before trusting this answer.
bool isUnicodeWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `text[index]`; none for a malformed sequence.
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view text, std::size_t index) {
    // Precondition: index < text.size(); every caller checks this before calling.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(index);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        return std::pair{char32_t{lead}, std::size_t{1}};
    } else if ((lead & 0xE0) == 0xC0) {
        // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it is
        // refused.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // A lead byte whose sequence would run past the end of the text is malformed.
    if (index + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(index + i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits. For E2 82 AC: 0x2, then (0x2<<6)|0x02 = 0x82, then
        // (0x82<<6)|0x2C = 0x20AC.
        value = (value << 6) | (byte(index + i) & 0x3F);
    }
    // F4 90 80 80 decodes to 0x110000 and ED A0 80 to 0xD800; both are refused.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return std::pair{value, length};
}

// The code point that ends just before `end`; none when the bytes there are not a well-formed sequence.
std::optional<std::pair<char32_t, std::size_t>> decodeBefore(std::string_view text, std::size_t end) {
    std::size_t start = end;
    // At most four bytes back; four continuation bytes in a row yield none.
    while (start > 0 && end - start < 4) {
        --start;
        // The first non-continuation byte must start a sequence that ends exactly at `end`; any
        // other result means the bytes there are malformed.
        if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) {
            const auto decoded = decodeAt(text, start);
            if (decoded && start + decoded->second == end) {
                return decoded;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Whether the eight bytes from `index` on are all ASCII.
bool isAsciiWord(std::string_view text, std::size_t index) {
    std::uint64_t word = 0;
    // memcpy reads the eight bytes without an alignment requirement; the caller guarantees index +
    // 8 <= size.
    std::memcpy(&word, text.data() + index, sizeof word);
    // True only when no byte has its high bit set.
    return (word & 0x8080808080808080u) == 0;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII are the common case, and texts from outside can be megabytes long: step over them a word
        // at a time.
        while (i + sizeof(std::uint64_t) <= text.size() && isAsciiWord(text, i)) {
            i += sizeof(std::uint64_t);
        }
        // The word skip can land exactly on the end; decodeAt must not be called there.
        if (i == text.size()) {
            break;
        }
        const auto decoded = decodeAt(text, i);
        if (!decoded) {
            return false;
        }
        i += decoded->second;
    }
    return true;
}

std::string_view trimmedWhitespaceAndNewlines(std::string_view text) {
    // On valid text, every decode from either end succeeds, because both ends only move by whole
    // decoded lengths.
    const bool unicode = isValidUtf8(text);
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = unicode ? decodeAt(text, begin) : std::nullopt;
        const char32_t c = decoded ? decoded->first : static_cast<std::uint8_t>(text[begin]);
        // In malformed text a byte of 0x80 or more stops trimming, so "\xA0 x" keeps its leading
        // byte.
        if (!isUnicodeWhitespace(c) || (!unicode && c >= 0x80)) {
            break;
        }
        begin += decoded ? decoded->second : 1;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const auto decoded = unicode ? decodeBefore(text, end) : std::nullopt;
        const char32_t c = decoded ? decoded->first : static_cast<std::uint8_t>(text[end - 1]);
        if (!isUnicodeWhitespace(c) || (!unicode && c >= 0x80)) {
            break;
        }
        end -= decoded ? decoded->second : 1;
    }
    return text.substr(begin, end - begin);
}

std::size_t whitespaceSeparatedWordCount(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    for (std::size_t index = 0; index < text.size();) {
        const auto decoded = decodeAt(text, index);
        // A malformed byte gives no decoded value, so it is not blank and joins or starts a word:
        // "a \xFF" counts 2.
        const bool blank = decoded && isUnicodeWhitespace(decoded->first);
        if (!blank && !inWord) {
            ++words;
        }
        inWord = !blank;
        // Advancing one byte past a malformed byte keeps the loop moving.
        index += decoded ? decoded->second : 1;
    }
    return words;
}

bool isBlank(std::string_view text) {
    return trimmedWhitespaceAndNewlines(text).empty();
}

bool stringSetContains(std::string_view text, const std::set<std::string, std::less<>>& set) {
    // The transparent std::less<> lets the set be searched with a string_view without building a
    // std::string.
    return set.contains(text);
}

bool containsNonLowercaseHex(std::string_view text) {
    // Upper-case hex digits count as non-lowercase; the empty text yields false.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')); });
}

bool containsNonVersionCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        return !(letter || digit || c == '.' || c == '_' || c == '+' || c == '-');
    });
}

} // namespace orvane
