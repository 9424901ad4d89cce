/*
 * Implements the character tests on ICU. Property tests read the first scalar decoded from the
 * UTF-16 view, the emoji test walks every scalar, and case mapping goes through icu::UnicodeString
 * with the root locale. An empty view fails every test and decodes to scalar 0.
 */
#include "orvane/injection/targeting/CharacterProperties.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace orvane {
namespace {

// The empty check comes first because firstScalar returns 0 for an empty view, and U+0000 would
// otherwise be asked for the property.
bool hasProperty(std::u16string_view character, UProperty property) {
    return !character.empty() && u_hasBinaryProperty(static_cast<UChar32>(firstScalar(character)), property);
}

// Copies the units into an ICU string, maps the whole string with root rules and copies the result
// back; full mappings can change length, as "ß" uppercases to "SS".
std::u16string mapped(std::u16string_view character, bool upper) {
    icu::UnicodeString text(character.data(), static_cast<std::int32_t>(character.size()));
    if (upper) {
        text.toUpper(icu::Locale::getRoot());
    } else {
        text.toLower(icu::Locale::getRoot());
    }
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

} // namespace

char32_t firstScalar(std::u16string_view character) {
    if (character.empty()) {
        return 0;
    }
    UChar32 scalar = 0;
    std::size_t index = 0;
    // U16_NEXT joins a surrogate pair into one scalar and advances index past it; an unpaired
    // surrogate comes back as that unit's own code point.
    U16_NEXT(character.data(), index, character.size(), scalar);
    return static_cast<char32_t>(scalar);
}

bool isWhitespaceCharacter(std::u16string_view character) {
    return hasProperty(character, UCHAR_WHITE_SPACE);
}

// Tests one unit, not a scalar: LF, VT, FF, CR, NEL and the two separators each fit in a single
// unit.
bool isLineBreakUnit(char16_t unit) {
    return (unit >= 0x000A && unit <= 0x000D) || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}

// Only the first unit is tested, so "\r\n" counts as a line break through its CR.
bool isLineBreakCharacter(std::u16string_view character) {
    return !character.empty() && isLineBreakUnit(character.front());
}

bool isLetterCharacter(std::u16string_view character) {
    return hasProperty(character, UCHAR_ALPHABETIC);
}

// Numeric_Type other than None covers decimal digits, digits and numerics, so "½" and "Ⅻ" count,
// not only 0 to 9.
bool isNumberCharacter(std::u16string_view character) {
    return !character.empty() &&
           u_getIntPropertyValue(static_cast<UChar32>(firstScalar(character)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUppercaseCharacter(std::u16string_view character) {
    return hasProperty(character, UCHAR_UPPERCASE);
}

bool isLowercaseCharacter(std::u16string_view character) {
    return hasProperty(character, UCHAR_LOWERCASE);
}

// Unlike the other tests, every scalar is checked, so a cluster counts when any of its scalars has
// one of the four emoji properties.
bool isEmojiCharacter(std::u16string_view character) {
    std::size_t index = 0;
    while (index < character.size()) {
        UChar32 scalar = 0;
        U16_NEXT(character.data(), index, character.size(), scalar);
        if (u_hasBinaryProperty(scalar, UCHAR_EMOJI) || u_hasBinaryProperty(scalar, UCHAR_EMOJI_PRESENTATION) ||
            u_hasBinaryProperty(scalar, UCHAR_EMOJI_MODIFIER) ||
            u_hasBinaryProperty(scalar, UCHAR_EMOJI_MODIFIER_BASE)) {
            return true;
        }
    }
    return false;
}

bool isWhitespaceScalar(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isHorizontalWhitespaceScalar(char32_t scalar) {
    // The tab is added by hand because its category is Cc, not Zs; the line breaks are also Cc and
    // so stay excluded.
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

std::u16string uppercasedCharacter(std::u16string_view character) {
    return mapped(character, true);
}

std::u16string lowercasedCharacter(std::u16string_view character) {
    return mapped(character, false);
}

std::u16string_view trimmedWhitespace(std::u16string_view text) {
    // All whitespace scalars lie in the Basic Multilingual Plane, so a unit-wise trim never splits a pair.
    std::size_t start = 0;
    while (start < text.size() && isWhitespaceScalar(text[start])) {
        ++start;
    }
    std::size_t end = text.size();
    // The end loop stops at start, so an all-whitespace text yields an empty view.
    while (end > start && isWhitespaceScalar(text[end - 1])) {
        --end;
    }
    return text.substr(start, end - start);
}

} // namespace orvane
