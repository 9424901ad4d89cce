/*
 * Builds the backend auth error from a code and message plus either a bare HTTP status and backend
 * code, or a full refusal. The first form leaves the refusal's message empty and its body blank.
 * sessionMissing() gives the fixed error for an empty store.
 */
#include "orvane/account/HostedBackendAuthError.h"

namespace orvane {

HostedBackendAuthError::HostedBackendAuthError(HostedBackendAuthErrorCode code, std::string message, int httpStatus,
                                               std::optional<std::string> backendCode)
    : CodedError(code, std::move(message)), refusal_{httpStatus, std::move(backendCode), std::nullopt, {}} {}

HostedBackendAuthError::HostedBackendAuthError(HostedBackendAuthErrorCode code, std::string message,
                                               HostedBackendAuthRefusal refusal)
    : CodedError(code, std::move(message)), refusal_(std::move(refusal)) {}

HostedBackendAuthError HostedBackendAuthError::sessionMissing() {
    return {HostedBackendAuthErrorCode::sessionMissing, "Auth session missing!"};
}

} // namespace orvane
