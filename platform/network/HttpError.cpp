/*
 * Builds HttpError's message from the domain, code and description, and sorts url-loading codes
 * into TLS and DNS groups.
 */
#include "platform/network/HttpError.h"

namespace orvane::platform {

namespace {

std::string composeMessage(HttpErrorDomain domain, int code, const std::string& description) {
    // For example, urlLoading, -1001 and "timed out" give "url_loading error -1001: timed out".
    return std::string(toString(domain)) + " error " + std::to_string(code) + ": " + description;
}

} // namespace

HttpError::HttpError(HttpErrorDomain domain, int code, std::string description)
    : Error(composeMessage(domain, code, description)), domain_(domain), code_(code),
      description_(std::move(description)) {}

bool HttpError::isTlsFailure() const {
    // The codes count downward, so the range from -1200 to -1206 covers the seven codes from
    // secureConnectionFailed to clientCertificateRequired: -1202 matches, -1207 does not, and the
    // request domain never does.
    return domain_ == HttpErrorDomain::urlLoading && code_ <= HttpErrorCode::secureConnectionFailed &&
           code_ >= HttpErrorCode::clientCertificateRequired;
}

bool HttpError::isDnsFailure() const {
    // Only -1003 and -1006 count, and only in the url-loading domain.
    return domain_ == HttpErrorDomain::urlLoading &&
           (code_ == HttpErrorCode::cannotFindHost || code_ == HttpErrorCode::dnsLookupFailed);
}

std::string_view toString(HttpErrorDomain domain) {
    switch (domain) {
    case HttpErrorDomain::urlLoading:
        return "url_loading";
    case HttpErrorDomain::request:
        return "http_request";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

} // namespace orvane::platform
