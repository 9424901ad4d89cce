#pragma once

// Typed reads of the variants behind the ports' value types (property values, accessibility values).

#include <cstdint>
#include <optional>
#include <variant>

namespace orvane::platform {

// The alternative `T` copied out of the variant, or nothing when the variant holds another one.
template <class T, class... Alternatives>
std::optional<T> optionalGet(const std::variant<Alternatives...>& variant) {
    if (const T* value = std::get_if<T>(&variant))
        return *value;
    return std::nullopt;
}

// What a pointer accessor (a get_if) found, copied out; nothing when it found nothing.
template <class T>
std::optional<T> optionalCopy(const T* value) {
    if (!value)
        return std::nullopt;
    return *value;
}

// An integer or a real alternative read as a real number; nothing for any other alternative.
template <class... Alternatives>
std::optional<double> optionalNumber(const std::variant<Alternatives...>& variant) {
    if (const auto* integer = std::get_if<std::int64_t>(&variant))
        return static_cast<double>(*integer);
    return optionalGet<double>(variant);
}

} // namespace orvane::platform
