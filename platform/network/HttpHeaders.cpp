/*
 * Keeps an ordered list of header fields with ASCII case-insensitive name lookup, plus the RFC
 * 9110 character checks that request validation uses. Lookups scan the whole vector in order, so
 * duplicates stay where they were added. `set` collapses every field of a name into the first one,
 * `add` only appends, and `get` returns the earliest match.
 */
#include "platform/network/HttpHeaders.h"

#include <algorithm>

namespace orvane::platform {

namespace {

// Only A–Z is folded, with no locale, so bytes above 0x7f compare exactly.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Space, control bytes, separators such as "(),/:;<=>?@[]{}" and bytes ≥ 0x80 all fall through to
// the symbol lookup and are rejected.
bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return kSymbols.find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

// Different lengths fail before any character is compared, so "Host" never matches "Hosts".
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// An empty method or name is not a token.
bool isValidHttpToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return isTokenChar(c); });
}

// An empty value passes, and so do tab and bytes ≥ 0x80; "a\r\nb" fails on the CR.
bool isValidHttpHeaderValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

// Example: [A:1, b:2, a:3] with set("a","x") becomes [a:x, b:2]. The stored name takes the new
// spelling.
void HttpHeaders::set(std::string name, std::string value) {
    auto first = std::find_if(fields_.begin(), fields_.end(),
                              [&](const Field& f) { return equalsIgnoringAsciiCase(f.first, name); });
    if (first == fields_.end()) {
        fields_.emplace_back(std::move(name), std::move(value));
        return;
    }
    first->first = std::move(name);
    first->second = std::move(value);
    // The later matches are compared against `fields_[index]`, which lies before the range
    // `remove_if` shifts, so it stays intact throughout.
    auto index = first - fields_.begin();
    auto rest = std::remove_if(fields_.begin() + index + 1, fields_.end(),
                               [&](const Field& f) { return equalsIgnoringAsciiCase(f.first, fields_[index].first); });
    fields_.erase(rest, fields_.end());
}

// Duplicates are kept in order; `all` returns each of them, while `get` only sees the first.
void HttpHeaders::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return equalsIgnoringAsciiCase(f.first, name); });
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_)
        if (equalsIgnoringAsciiCase(fieldName, name))
            return value;
    return std::nullopt;
}

std::vector<std::string> HttpHeaders::all(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [fieldName, value] : fields_)
        if (equalsIgnoringAsciiCase(fieldName, name))
            values.push_back(value);
    return values;
}

bool HttpHeaders::contains(std::string_view name) const {
    return get(name).has_value();
}

} // namespace orvane::platform
