#pragma once

#include "concurrency/Error.h"

#include <string>
#include <string_view>

namespace orvane::platform {

// Where an HTTP error comes from. Transport failures use the platform's URL-loading codes, so callers can branch on
// the same numbers everywhere ("network_-1001", "url_-1001"); requests refused before anything was sent have their
// own domain.
enum class HttpErrorDomain {
    urlLoading,
    request,
};

// The URL-loading codes the callers branch on, with the platform's numeric values.
namespace HttpErrorCode {
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;
inline constexpr int badUrl = -1000;
inline constexpr int timedOut = -1001;
inline constexpr int unsupportedUrl = -1002;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int dnsLookupFailed = -1006;
inline constexpr int httpTooManyRedirects = -1007;
inline constexpr int notConnectedToInternet = -1009;
inline constexpr int badServerResponse = -1011;
inline constexpr int cannotDecodeContentData = -1016;
inline constexpr int requestBodyStreamExhausted = -1021;
inline constexpr int fileDoesNotExist = -1100;
inline constexpr int noPermissionsToReadFile = -1102;
inline constexpr int dataLengthExceedsMaximum = -1103;
inline constexpr int secureConnectionFailed = -1200;
inline constexpr int serverCertificateHasBadDate = -1201;
inline constexpr int serverCertificateUntrusted = -1202;
inline constexpr int serverCertificateHasUnknownRoot = -1203;
inline constexpr int serverCertificateNotYetValid = -1204;
inline constexpr int clientCertificateRejected = -1205;
inline constexpr int clientCertificateRequired = -1206;
inline constexpr int cannotOpenFile = -3000;
} // namespace HttpErrorCode

// Codes of the `request` domain: the request was refused before it left the process.
namespace HttpRequestErrorCode {
inline constexpr int invalidMethod = 1;
inline constexpr int invalidHeaderName = 2;
inline constexpr int invalidHeaderValue = 3;
inline constexpr int sessionInvalidated = 4;
} // namespace HttpRequestErrorCode

// The one error type of the HTTP port: a domain, a code and a description for people (never for branching).
class HttpError : public Error {
public:
    HttpError(HttpErrorDomain domain, int code, std::string description);

    static HttpError urlLoading(int code, std::string description) {
        return HttpError(HttpErrorDomain::urlLoading, code, std::move(description));
    }
    static HttpError refused(int code, std::string description) {
        return HttpError(HttpErrorDomain::request, code, std::move(description));
    }
    static HttpError cancelledError() { return urlLoading(HttpErrorCode::cancelled, "cancelled"); }

    HttpErrorDomain domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& description() const { return description_; }

    bool is(HttpErrorDomain domain, int code) const { return domain_ == domain && code_ == code; }
    bool isCancelled() const { return is(HttpErrorDomain::urlLoading, HttpErrorCode::cancelled); }
    bool isTimedOut() const { return is(HttpErrorDomain::urlLoading, HttpErrorCode::timedOut); }
    // Any failure of the TLS handshake or of the server's certificate.
    bool isTlsFailure() const;
    bool isDnsFailure() const;

    friend bool operator==(const HttpError& a, const HttpError& b) {
        return a.domain_ == b.domain_ && a.code_ == b.code_;
    }

private:
    HttpErrorDomain domain_;
    int code_;
    std::string description_;
};

std::string_view toString(HttpErrorDomain domain);

} // namespace orvane::platform
