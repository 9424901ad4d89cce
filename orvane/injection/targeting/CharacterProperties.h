#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Properties of one user-perceived character (a grapheme cluster in UTF-16), as the injection rules test them. Like
// the platform's own character properties, whitespace, letters, numbers and letter case are read from the first
// Unicode scalar; emoji from any scalar. An empty character has none of them.

char32_t firstScalar(std::u16string_view character);

// Unicode White_Space, line breaks included.
bool isWhitespaceCharacter(std::u16string_view character);
// U+000A to U+000D, U+0085, U+2028 or U+2029 as the first scalar.
bool isLineBreakCharacter(std::u16string_view character);
bool isLineBreakUnit(char16_t unit);
// Unicode Alphabetic.
bool isLetterCharacter(std::u16string_view character);
// Any numeric type (digits, numerals, fractions).
bool isNumberCharacter(std::u16string_view character);
bool isUppercaseCharacter(std::u16string_view character);
bool isLowercaseCharacter(std::u16string_view character);
// Some scalar is Emoji, Emoji_Presentation, Emoji_Modifier or Emoji_Modifier_Base ("#" and "*" are).
bool isEmojiCharacter(std::u16string_view character);
// Unicode White_Space of one scalar (the unit of trimming).
bool isWhitespaceScalar(char32_t scalar);
// A space separator (general category Zs) or the tab: whitespace that does not break the line.
bool isHorizontalWhitespaceScalar(char32_t scalar);

// Full case mappings without a locale's special rules; the result may be longer than the character.
std::u16string uppercasedCharacter(std::u16string_view character);
std::u16string lowercasedCharacter(std::u16string_view character);

// The text without leading and trailing whitespace scalars (line breaks included).
std::u16string_view trimmedWhitespace(std::u16string_view text);

} // namespace orvane
