#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace orvane {

// `text` without the Unicode white space and line breaks at either end (the White_Space characters: ASCII blanks
// and controls \t \n \v \f \r, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
// Text that is not valid UTF-8 is trimmed of its ASCII white space only.
std::string_view trimmedWhitespaceAndNewlines(std::string_view text);
bool isBlank(std::string_view text);
// The number of pieces the text splits into at its white space and line breaks (the characters above), empty pieces
// dropped: 0 for an empty or blank text. A malformed byte counts as part of a word.
std::size_t whitespaceSeparatedWordCount(std::string_view text);

// Membership of a text in a set of texts; exact comparison.
bool stringSetContains(std::string_view text, const std::set<std::string, std::less<>>& set);

// True when the text holds a byte outside "0"-"9" and "a"-"f".
bool containsNonLowercaseHex(std::string_view text);

// True when the text holds a byte that is neither an ASCII letter or digit nor one of ".", "_", "+" and "-": the
// characters a version or build text may carry. The empty text holds none.
bool containsNonVersionCharacter(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);

} // namespace orvane
