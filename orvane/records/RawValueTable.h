#pragma once

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace orvane::rawvalues {

// An enumeration's wire spellings: one row per case, in declaration order.
template <typename E> struct Row {
    E value;
    std::string_view raw;
};

template <typename E, std::size_t N> std::string_view rawOf(const std::array<Row<E>, N>& table, E value) {
    for (const auto& row : table) {
        if (row.value == value) {
            return row.raw;
        }
    }
    std::abort(); // every case has a row
}

// Exact, case-sensitive.
template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<Row<E>, N>& table, std::string_view raw) {
    for (const auto& row : table) {
        if (row.raw == raw) {
            return row.value;
        }
    }
    return std::nullopt;
}

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    for (const auto& item : list) {
        if (item == value) {
            return true;
        }
    }
    return false;
}

} // namespace orvane::rawvalues
