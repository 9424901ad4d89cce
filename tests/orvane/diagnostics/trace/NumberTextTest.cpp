/*
 * Pins two numbertext parsers. isNonNegativeFiniteNumber accepts a whole text that reads as a
 * finite number of zero or more, including signs, hex floats and exponents, and rejects
 * surrounding spaces, units, commas and embedded NULs. parseUnsignedDecimal reads only digits up
 * to a given count, optionally allowing leading zeros, and returns nullopt on any refusal or on
 * overflow.
 */
#include "orvane/diagnostics/trace/NumberText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(NumberText, NonNegativeNumbersReadTheWholeTextAndNothingAroundIt) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // "1e-400" underflows and is accepted, "1e400" overflows and is refused. The NUL row checks
    // that the string's full length is read.
    const std::vector<Case> cases = {
        {"0", true},   {"12.50", true}, {"+5", true},   {".5", true},     {"5.", true},
        {"1e3", true}, {"0x1p3", true}, {"-0", true},   {"-0.0", true},   {"1e-400", true},
        {"-1", false}, {"inf", false},  {"nan", false}, {"1e400", false}, {"", false},
        {" 5", false}, {"5 ", false},   {"1,5", false}, {"12ms", false},  {std::string("5\0", 2), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbertext::isNonNegativeFiniteNumber(c.text), c.accepted) << '"' << c.text << '"';
    }
}

TEST(NumberText, UnsignedDecimalsAreDigitsOnlyWithinTheirLength) {
    struct Case {
        std::string text;
        std::size_t digits;
        bool leadingZeros;
        std::optional<std::uint64_t> value;
    };
    // 18446744073709551615 is UINT64_MAX, and one more is refused even within 20 digits.
    // "1234567890" has ten digits, one over its limit.
    const std::vector<Case> cases = {
        {"0", 20, false, 0},
        {"18446744073709551615", 20, false, 18'446'744'073'709'551'615u},
        {"18446744073709551616", 20, false, std::nullopt},
        {"007", 16, false, std::nullopt},
        {"007", 16, true, 7},
        {"1234567890", 9, false, std::nullopt},
        {"+1", 9, false, std::nullopt},
        {"1 ", 9, false, std::nullopt},
        {"", 9, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbertext::parseUnsignedDecimal(c.text, c.digits, c.leadingZeros), c.value) << c.text;
    }
}

} // namespace
} // namespace orvane
