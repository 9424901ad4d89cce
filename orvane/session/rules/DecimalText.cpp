/*
 * Formats floating-point values as decimal text: fixed-point through snprintf, with a stack buffer
 * and a heap fallback for long results, and shortest round-trip through std::to_chars.
 */
#include "orvane/session/rules/DecimalText.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

namespace orvane {

std::string fixedDecimalText(double value, int fractionDigits) {
    std::array<char, 64> small{};
    // snprintf returns the length it needed, without the terminator, or a negative value on
    // failure, which yields an empty string.
    const int needed = std::snprintf(small.data(), small.size(), "%.*f", fractionDigits, value);
    if (needed < 0)
        return {};
    if (static_cast<std::size_t>(needed) < small.size())
        return std::string(small.data(), static_cast<std::size_t>(needed));
    // Only huge magnitudes get here: "%.0f" of the largest double has 309 digits.
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    // The second call gets room for the terminator, so the whole text is written.
    std::snprintf(large.data(), large.size(), "%.*f", fractionDigits, value);
    return std::string(large.data(), static_cast<std::size_t>(needed));
}

namespace {

template <class Real>
std::string shortestDecimalOf(Real value) {
    std::array<char, 64> buffer{};
    // With no format argument, to_chars picks the shorter of fixed and exponent form. Its result
    // code is not checked.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

} // namespace

std::string shortestDecimalText(float value) {
    return shortestDecimalOf(value);
}
std::string shortestDecimalText(double value) {
    return shortestDecimalOf(value);
}

} // namespace orvane
