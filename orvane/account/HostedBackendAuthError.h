#pragma once

#include "concurrency/Error.h"

#include <optional>
#include <string>

namespace orvane {

enum class HostedBackendAuthErrorCode {
    sessionMissing,  // nothing is stored: there is no session to resume
    refreshRejected, // the backend refused the refresh token for good; the stored session is gone
    requestRefused,  // the backend answered with an error status
    transportFailed, // no answer: connection, TLS, time-out
    invalidResponse, // an answer that is not what the backend sends
    storageFailed,   // the session could not be read from or written to secure storage
};

// A failure of the hosted backend's authentication client. The message says what failed and, for refusals, the
// status and the backend's error code; never a token.
class HostedBackendAuthError : public CodedError<HostedBackendAuthErrorCode> {
public:
    HostedBackendAuthError(HostedBackendAuthErrorCode code, std::string message, int httpStatus = 0,
                           std::optional<std::string> backendCode = std::nullopt);

    static HostedBackendAuthError sessionMissing();

    int httpStatus() const noexcept { return httpStatus_; }
    // The backend's "error_code" (or "error"), when it sent one.
    const std::optional<std::string>& backendCode() const noexcept { return backendCode_; }

private:
    int httpStatus_;
    std::optional<std::string> backendCode_;
};

} // namespace orvane
