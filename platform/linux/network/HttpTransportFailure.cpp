/*
 * Turns a transport failure into a URL-loading HttpError. The phase picks the code, which is
 * refined by errno for connect failures and by OpenSSL's verify result for handshake failures. The
 * detail text is passed through as the error's message.
 */
#include "platform/linux/network/HttpTransportFailure.h"

#include <cerrno>
#include <openssl/x509_vfy.h>

namespace orvane::platform::linux_host {

namespace {

int certificateCode(long verifyResult) {
    switch (verifyResult) {
    // X509_V_OK means the handshake failed for a reason other than the certificate, so only the
    // generic secure-connection code fits.
    case X509_V_OK:
        return HttpErrorCode::secureConnectionFailed;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_HAS_EXPIRED:
        return HttpErrorCode::serverCertificateHasBadDate;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CRL_NOT_YET_VALID:
        return HttpErrorCode::serverCertificateNotYetValid;
    // The chain could not be built up to a trusted root, or it ends in a self-signed certificate.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return HttpErrorCode::serverCertificateHasUnknownRoot;
    default: // a name or address mismatch among others
        return HttpErrorCode::serverCertificateUntrusted;
    }
}

int connectCode(int systemErrno) {
    switch (systemErrno) {
    // Only a missing or downed network counts as being offline; any other errno, a refusal for
    // one, becomes cannotConnectToHost.
    case ENETUNREACH:
    case ENETDOWN:
        return HttpErrorCode::notConnectedToInternet;
    default:
        return HttpErrorCode::cannotConnectToHost;
    }
}

int codeFor(const HttpTransportFailure& failure) {
    using Phase = HttpTransportFailure::Phase;
    switch (failure.phase) {
    case Phase::lookup:
        return HttpErrorCode::cannotFindHost;
    case Phase::connect:
        return connectCode(failure.systemErrno);
    case Phase::proxyRefusal:
        return HttpErrorCode::cannotConnectToHost;
    case Phase::tlsHandshake:
        return certificateCode(failure.certificateVerifyResult);
    case Phase::send:
    case Phase::receive:
        return HttpErrorCode::networkConnectionLost;
    case Phase::malformed:
    case Phase::protocol:
        return HttpErrorCode::badServerResponse;
    case Phase::decoding:
        return HttpErrorCode::cannotDecodeContentData;
    }
    // Reached only for a value outside the enumerators, since every named phase returns above.
    return HttpErrorCode::unknown;
}

} // namespace

HttpError mapTransportFailure(const HttpTransportFailure& failure) {
    return HttpError::urlLoading(codeFor(failure), failure.detail);
}

} // namespace orvane::platform::linux_host
