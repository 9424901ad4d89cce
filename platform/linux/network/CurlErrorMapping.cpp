/*
 * Turns a failed libcurl transfer into the HttpError its callers see. codeFor picks the
 * URL-loading code from the CURLcode. For failed connections it looks further at the OS errno, and
 * for failed peer verification at the X.509 verify result. mapCurlFailure pairs that code with a
 * description.
 */
#include "platform/linux/network/CurlErrorMapping.h"

#include <cerrno>
#include <openssl/x509_vfy.h>

namespace orvane::platform::linux_host {

namespace {

// CRL date errors count the same as certificate date errors. Every other verify result falls to
// serverCertificateUntrusted, including 0 when libcurl recorded none.
int certificateCode(long verifyResult) {
    switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_HAS_EXPIRED:
        return HttpErrorCode::serverCertificateHasBadDate;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CRL_NOT_YET_VALID:
        return HttpErrorCode::serverCertificateNotYetValid;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return HttpErrorCode::serverCertificateHasUnknownRoot;
    default:
        return HttpErrorCode::serverCertificateUntrusted;
    }
}

// Only a network that is down or has no route reads as being offline. A refused or reset
// connection, or an errno of 0, means the host could not be reached.
int connectCode(long osErrno) {
    switch (osErrno) {
    case ENETUNREACH:
    case ENETDOWN:
        return HttpErrorCode::notConnectedToInternet;
    default:
        return HttpErrorCode::cannotConnectToHost;
    }
}

// Codes not listed here, CURLE_OK among them, map to unknown. The description then carries
// libcurl's own words.
int codeFor(const CurlFailure& failure) {
    switch (failure.code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpErrorCode::unsupportedUrl;
    case CURLE_URL_MALFORMAT:
        return HttpErrorCode::badUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpErrorCode::cannotFindHost;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpErrorCode::dnsLookupFailed;
    case CURLE_COULDNT_CONNECT:
        return connectCode(failure.osErrno);
    case CURLE_OPERATION_TIMEDOUT:
        return HttpErrorCode::timedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return HttpErrorCode::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        return HttpErrorCode::badServerResponse;
    case CURLE_BAD_CONTENT_ENCODING:
        return HttpErrorCode::cannotDecodeContentData;
    case CURLE_READ_ERROR:
        return HttpErrorCode::requestBodyStreamExhausted;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpErrorCode::dataLengthExceedsMaximum;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpErrorCode::httpTooManyRedirects;
    case CURLE_PEER_FAILED_VERIFICATION:
        return certificateCode(failure.sslVerifyResult);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return HttpErrorCode::secureConnectionFailed;
    case CURLE_SSL_CERTPROBLEM:
        return HttpErrorCode::clientCertificateRejected;
    case CURLE_SSL_CLIENTCERT:
        return HttpErrorCode::clientCertificateRequired;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpErrorCode::cancelled;
    default:
        return HttpErrorCode::unknown;
    }
}

} // namespace

HttpError mapCurlFailure(const CurlFailure& failure) {
    // A filled error buffer is more specific than the generic text for the code, so the generic
    // text is used only when the buffer is empty.
    std::string description = failure.detail.empty() ? curl_easy_strerror(failure.code) : failure.detail;
    return HttpError::urlLoading(codeFor(failure), std::move(description));
}

} // namespace orvane::platform::linux_host
