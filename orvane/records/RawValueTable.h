#pragma once

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace orvane::rawvalues {

// An enumeration's wire spellings: one row per case, in declaration order. Tables that carry more per case (titles,
// hints) use their own row type with the same `value` and `raw` members.
template <class E>
struct Row {
    E value;
    std::string_view raw;
};

template <class R, std::size_t N>
const R& rowOf(const std::array<R, N>& table, decltype(R::value) value) {
    for (const auto& row : table) {
        if (row.value == value) {
            return row;
        }
    }
    std::abort(); // every case has a row
}

template <class R, std::size_t N>
std::string_view rawOf(const std::array<R, N>& table, decltype(R::value) value) {
    return rowOf(table, value).raw;
}

// Exact, case-sensitive.
template <class R, std::size_t N>
std::optional<decltype(R::value)> fromRaw(const std::array<R, N>& table, std::string_view raw) {
    for (const auto& row : table) {
        if (row.raw == raw) {
            return row.value;
        }
    }
    return std::nullopt;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    for (const auto& item : list) {
        if (item == value) {
            return true;
        }
    }
    return false;
}

} // namespace orvane::rawvalues
