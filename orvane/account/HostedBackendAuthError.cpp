#include "orvane/account/HostedBackendAuthError.h"

namespace orvane {

HostedBackendAuthError::HostedBackendAuthError(HostedBackendAuthErrorCode code, std::string message, int httpStatus,
                                               std::optional<std::string> backendCode)
    : CodedError(code, std::move(message)), httpStatus_(httpStatus), backendCode_(std::move(backendCode)) {}

HostedBackendAuthError HostedBackendAuthError::sessionMissing() {
    return {HostedBackendAuthErrorCode::sessionMissing, "Auth session missing!"};
}

} // namespace orvane
