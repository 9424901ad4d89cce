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
    invalidToken,    // tokens handed to the client that cannot be a session (empty, or no readable expiry)
    sessionReplaced, // the stored session was replaced or removed while a refresh of it was under way
    refreshDeferred, // the last refresh gave a session already expired by this clock; the next one waits its turn
};

// What the backend said when it refused a request.
struct HostedBackendAuthRefusal {
    int httpStatus = 0;
    // "error_code" (or the older "error"), when it sent one.
    std::optional<std::string> code;
    // "msg" (or "message", "error_description"): the backend's own words, for callers that classify refusals by them.
    std::optional<std::string> message;
    // The answer's body as it came (bounded by the client's answer limit).
    std::string body;
};

// A failure of the hosted backend's authentication client. The message says what failed and, for refusals, the
// status, the backend's error code and its message; never a token.
class HostedBackendAuthError : public CodedError<HostedBackendAuthErrorCode> {
public:
    HostedBackendAuthError(HostedBackendAuthErrorCode code, std::string message, int httpStatus = 0,
                           std::optional<std::string> backendCode = std::nullopt);
    HostedBackendAuthError(HostedBackendAuthErrorCode code, std::string message, HostedBackendAuthRefusal refusal);

    static HostedBackendAuthError sessionMissing();

    int httpStatus() const noexcept { return refusal_.httpStatus; }
    // The backend's "error_code" (or "error"), when it sent one.
    const std::optional<std::string>& backendCode() const noexcept { return refusal_.code; }
    const std::optional<std::string>& backendMessage() const noexcept { return refusal_.message; }
    const std::string& responseBody() const noexcept { return refusal_.body; }
    const HostedBackendAuthRefusal& refusal() const noexcept { return refusal_; }

private:
    HostedBackendAuthRefusal refusal_;
};

} // namespace orvane
