/*
 * Derives the media type and declared body length from a response head's fields. Only the first
 * field of each name is read.
 */
#include "platform/network/HttpResponse.h"

#include <algorithm>
#include <charconv>

namespace orvane::platform {

std::string HttpResponse::mimeType() const {
    auto value = headers.get("Content-Type");
    if (!value)
        return {};
    // Example: " Text/HTML ; charset=utf-8" becomes "text/html" after cutting at ';', trimming
    // spaces and tabs, and lowering case.
    std::string type = value->substr(0, value->find(';'));
    auto notSpace = [](char c) { return c != ' ' && c != '\t'; };
    type.erase(type.begin(), std::find_if(type.begin(), type.end(), notSpace));
    type.erase(std::find_if(type.rbegin(), type.rend(), notSpace).base(), type.end());
    std::transform(type.begin(), type.end(), type.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return type;
}

std::optional<std::int64_t> HttpResponse::expectedContentLength() const {
    auto value = headers.get("Content-Length");
    if (!value || value->empty())
        return std::nullopt;
    std::int64_t length = 0;
    // `from_chars` rejects a leading '+' or whitespace and values out of range. "12abc" fails the
    // end check and "-1" fails the sign check.
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (error != std::errc() || end != value->data() + value->size() || length < 0)
        return std::nullopt;
    return length;
}

} // namespace orvane::platform
