#pragma once

#include "platform/network/HttpHeaders.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::platform {

// The head of an HTTP response: what arrives before the body.
struct HttpResponse {
    int statusCode = 0;
    std::string url; // the URL that answered (after followed redirects)
    HttpHeaders headers;
    std::string httpVersion; // "http/1.0", "http/1.1", "h2", "h3"

    // The Content-Type without parameters, lower-cased; empty when absent.
    std::string mimeType() const;
    // The Content-Length when present and a plain decimal number.
    std::optional<std::int64_t> expectedContentLength() const;
    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }

    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

} // namespace orvane::platform
