#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::numbertext {

// The number checks of diagnostic values. Each looks at the text exactly as written: nothing is trimmed.

// The value of a text that reads completely as a double the way the C library reads one in the "C" locale: an
// optional sign, decimal digits with an optional fraction and exponent, or the hexadecimal form ("0x1.8p3"), and the
// words for infinity and not-a-number. None for anything else, also for leading white space.
std::optional<double> parseDouble(std::string_view text);

// A text that reads as a finite number that is not below zero (negative zero counts as zero).
bool isNonNegativeFiniteNumber(std::string_view text);

// The value of 1 to `maximumDigits` ASCII digits that fits 64 unsigned bits; with `leadingZeros` false a value other
// than "0" must not start with "0". None for anything else: signs, spaces, separators, an empty text.
std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text, std::size_t maximumDigits, bool leadingZeros);

// "true" or "false", exactly.
bool isBooleanWord(std::string_view text);

} // namespace orvane::numbertext
