/*
 * Gives the lower-case text of an HTTP status code: an exact entry from the table if there is one,
 * otherwise the name of the code's hundred-range.
 */
#include "orvane/transcription/HTTPStatusText.h"

#include <array>
#include <string_view>
#include <utility>

namespace orvane {
namespace {

// Each code appears once, and lookup is a plain linear scan, so the order of the entries does not
// affect results.
constexpr std::array<std::pair<int, std::string_view>, 41> kStatusTexts{{
    {100, "continue"},
    {101, "switching protocols"},
    {200, "no error"},
    {201, "created"},
    {202, "accepted"},
    {203, "non-authoritative information"},
    {204, "no content"},
    {205, "reset content"},
    {206, "partial content"},
    {300, "multiple choices"},
    {301, "moved permanently"},
    {302, "found"},
    {303, "see other"},
    {304, "not modified"},
    {305, "use proxy"},
    {307, "temporary redirect"},
    {400, "bad request"},
    {401, "unauthorized"},
    {402, "payment required"},
    {403, "forbidden"},
    {404, "not found"},
    {405, "method not allowed"},
    {406, "unacceptable"},
    {407, "proxy authentication required"},
    {408, "request timed out"},
    {409, "conflict"},
    {410, "no longer exists"},
    {411, "length required"},
    {412, "precondition failed"},
    {413, "request too large"},
    {414, "requested URL too long"},
    {415, "unsupported media type"},
    {416, "requested range not satisfiable"},
    {417, "expectation failed"},
    {429, "too many requests"},
    {500, "internal server error"},
    {501, "unimplemented"},
    {502, "bad gateway"},
    {503, "service unavailable"},
    {504, "gateway timed out"},
    {505, "unsupported version"},
}};

} // namespace

std::string localizedTextForStatusCode(int statusCode) {
    for (const auto& [code, text] : kStatusTexts) {
        if (code == statusCode) {
            return std::string(text);
        }
    }
    // Codes missing from the table fall to their class: 226 gives "success", 308 gives
    // "redirected" and 451 gives "client error".
    if (statusCode >= 100 && statusCode < 200) {
        return "informational";
    }
    if (statusCode >= 200 && statusCode < 300) {
        return "success";
    }
    if (statusCode >= 300 && statusCode < 400) {
        return "redirected";
    }
    if (statusCode >= 400 && statusCode < 500) {
        return "client error";
    }
    if (statusCode >= 500 && statusCode < 600) {
        return "server error";
    }
    // Codes below 100 or from 600 up, such as 0 or 999, also get "server error".
    return "server error";
}

} // namespace orvane
