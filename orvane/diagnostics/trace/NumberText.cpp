/*
 * Parses the number and flag text of diagnostic values with fixed rules that do not depend on the
 * process locale. parseDouble is the strict base that isNonNegativeFiniteNumber builds on.
 * parseUnsignedDecimal is a separate digits-only reader with a length cap and an optional
 * leading-zero rule.
 */
#include "orvane/diagnostics/trace/NumberText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace orvane::numbertext {
namespace {

// strtod reads the decimal point of the process's locale; diagnostics text always uses ".".
::locale_t cLocale() {
    // The static is created once and never freed, so each parse reuses it.
    static const ::locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<::locale_t>(nullptr));
    return locale;
}

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::optional<double> parseDouble(std::string_view text) {
    // strtod would skip leading whitespace, and a NUL would end the copied C string early, so both
    // are refused before parsing. The end check then refuses trailing characters, as in "1.5 ".
    if (text.empty() || isAsciiSpace(text.front()) || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string terminated(text);
    char* end = nullptr;
    const double value = ::strtod_l(terminated.c_str(), &end, cLocale());
    if (end != terminated.c_str() + terminated.size()) {
        return std::nullopt;
    }
    return value;
}

bool isNonNegativeFiniteNumber(std::string_view text) {
    const auto value = parseDouble(text);
    // Written as not-below-zero, so "-0" passes; "nan" and "inf" fail isfinite.
    return value && std::isfinite(*value) && !(*value < 0);
}

std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text, std::size_t maximumDigits, bool leadingZeros) {
    if (text.empty() || text.size() > maximumDigits) {
        return std::nullopt;
    }
    // A lone "0" is allowed, while "007" is refused when leading zeros are off.
    if (!leadingZeros && text.size() > 1 && text.front() == '0') {
        return std::nullopt;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::uint64_t value = 0;
    // The digit loop has already ensured only digits; from_chars still reports an out-of-range
    // value when maximumDigits allows more digits than a 64-bit integer holds.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool isBooleanWord(std::string_view text) {
    return text == "true" || text == "false";
}

} // namespace orvane::numbertext
