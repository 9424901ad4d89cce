#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::unicode {

// Text rules of the records, on ICU. Inputs are UTF-8; ill-formed sequences count as U+FFFD.

// User-perceived characters (extended grapheme clusters): an emoji with a skin-tone modifier or a letter with a
// combining mark is one.
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters of `text`, never splitting one; the whole text when it has fewer.
std::string graphemePrefix(std::string_view text, std::size_t count);

// Canonical equivalence: a precomposed letter equals the same letter followed by its combining mark.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Full Unicode lower-case mapping without a locale's special rules.
std::string lowercased(std::string_view text);
// Full Unicode upper-case mapping without a locale's special rules ("ß" becomes "SS").
std::string uppercased(std::string_view text);

// Letters, marks and digits of every script (general categories L*, M*, N*).
bool isAlphanumeric(char32_t scalar);

// Calls `f(scalar)` for each scalar value until it returns false; returns whether it reached the end.
template <class F>
bool everyScalar(std::string_view text, F f);

char32_t decodeScalar(std::string_view text, std::size_t& index);

template <class F>
bool everyScalar(std::string_view text, F f) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!f(decodeScalar(text, i))) {
            return false;
        }
    }
    return true;
}

} // namespace orvane::unicode
