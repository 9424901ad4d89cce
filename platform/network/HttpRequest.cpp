/*
 * Checks a request before anything is sent and reports the body length known up front. Validation
 * returns the first problem found as an `HttpError`. It checks the URL, then the method, then each
 * header in order, then a declared Content-Length, and finally a file body on disk.
 */
#include "platform/network/HttpRequest.h"

#include "platform/network/HttpUrl.h"

#include <algorithm>
#include <system_error>
#include <unistd.h>

namespace orvane::platform {

// For a file body the length is absent, because it is only known once the file is opened.
std::optional<std::int64_t> HttpRequest::knownBodyLength() const {
    if (const auto* bytes = std::get_if<std::string>(&body))
        return static_cast<std::int64_t>(bytes->size());
    if (std::holds_alternative<std::monostate>(body))
        return 0;
    return std::nullopt;
}

namespace {

// The checks run in order: existence (a status error counts as missing), regular file, then read
// permission through `access`. Each failure gets its own error code.
std::optional<HttpError> validateFileBody(const HttpFileBody& file) {
    std::error_code error;
    auto status = std::filesystem::status(file.path, error);
    if (error || !std::filesystem::exists(status))
        return HttpError::urlLoading(HttpErrorCode::fileDoesNotExist, "upload file does not exist");
    if (!std::filesystem::is_regular_file(status))
        return HttpError::urlLoading(HttpErrorCode::cannotOpenFile, "upload file is not a regular file");
    if (::access(file.path.c_str(), R_OK) != 0)
        return HttpError::urlLoading(HttpErrorCode::noPermissionsToReadFile, "upload file is not readable");
    return std::nullopt;
}

} // namespace

// Returns nullopt when the request may be sent. Otherwise it returns the first failure, so a bad
// URL hides a bad method.
std::optional<HttpError> validateHttpRequest(const HttpRequest& request) {
    auto url = HttpUrl::parse(request.url);
    if (!url)
        return HttpError::urlLoading(HttpErrorCode::badUrl, "malformed URL");
    if (url->scheme != "http" && url->scheme != "https")
        return HttpError::urlLoading(HttpErrorCode::unsupportedUrl, "unsupported URL scheme \"" + url->scheme + "\"");
    if (!isValidHttpToken(request.method))
        return HttpError::refused(HttpRequestErrorCode::invalidMethod, "invalid HTTP method");
    for (const auto& [name, value] : request.headers.fields()) {
        if (!isValidHttpToken(name))
            return HttpError::refused(HttpRequestErrorCode::invalidHeaderName, "invalid header name");
        if (!isValidHttpHeaderValue(value))
            return HttpError::refused(HttpRequestErrorCode::invalidHeaderValue,
                                      "header \"" + name + "\" has a line break or control character in its value");
    }
    if (auto declared = request.headers.get("Content-Length")) {
        // The transport frames the body itself; a declared length that disagrees with it would desynchronise the
        // connection (the server would read part of the body, or of the next request, as something else).
        auto known = request.knownBodyLength();
        // The limit of 18 digits keeps `stoll` within int64 range, since the largest int64 has 19
        // digits. Signs, spaces and an empty value fail, so "12 " is refused.
        bool digits = !declared->empty() && declared->size() <= 18 &&
                      std::all_of(declared->begin(), declared->end(), [](char c) { return c >= '0' && c <= '9'; });
        // With a file body `known` is absent, so only the digit form is checked.
        if (!digits || (known && std::stoll(*declared) != *known))
            return HttpError::refused(HttpRequestErrorCode::invalidHeaderValue,
                                      "Content-Length does not match the body");
    }
    // The file is checked last, so a bad Content-Length is reported ahead of a missing file.
    if (const auto* file = std::get_if<HttpFileBody>(&request.body))
        return validateFileBody(*file);
    return std::nullopt;
}

} // namespace orvane::platform
