/*
 * Reads two integer millisecond headers from a response. Both share one strict decimal parser and
 * the same 120000 ms ceiling. They differ only in what they do with an out-of-range value: one
 * clamps it and the other drops it.
 */
#include "orvane/transcription/ServerTimingHeaders.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace orvane {

namespace {

constexpr std::int64_t kMaximumMilliseconds = 120'000;

// from_chars accepts a leading '-' but not '+', so the sign is removed here and put back below.
// For example, "+42" gives 42, while "+-5", "4 2" and "" give none.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Parsed with its sign so that the most negative 64-bit value still fits.
    std::string signedText = negative ? "-" + std::string(text) : std::string(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // An out-of-range value such as "99999999999999999999" fails here as result_out_of_range and
    // gives none rather than a wrapped number.
    if (error != std::errc() || end != signedText.data() + signedText.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> headerValue(const platform::HttpResponse& response, std::string_view name) {
    const auto value = response.headers.get(name);
    // An empty header value is turned down before parsing.
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return parseDecimal(*value);
}

} // namespace

std::optional<std::int64_t> parseHandlerTotalMsHeader(const platform::HttpResponse& response) {
    const auto value = headerValue(response, "X-Handler-Total-Ms");
    if (!value) {
        return std::nullopt;
    }
    // Clamped rather than rejected: -5 becomes 0 and 200000 becomes 120000.
    return std::clamp<std::int64_t>(*value, 0, kMaximumMilliseconds);
}

std::optional<std::int64_t> parseServerTotalMsHeader(const platform::HttpResponse& response) {
    const auto value = headerValue(response, "X-Server-Total-Ms");
    // Unlike the handler header, 200000 or -1 here gives none.
    if (!value || *value < 0 || *value > kMaximumMilliseconds) {
        return std::nullopt;
    }
    return value;
}

} // namespace orvane
