/*
 * Factory functions that give each feedback and deletion failure its kind, its status where there
 * is one, and a readable description.
 */
#include "orvane/feedback/FeedbackSendError.h"

namespace orvane {

FeedbackSendError::FeedbackSendError(Kind kind, std::optional<int> status, std::optional<platform::HttpError> error,
                                     std::string description)
    : Error(std::move(description)), kind_(kind), status_(status), transportError_(std::move(error)) {}

// The transport error's own message is appended to the description, and the error itself is kept
// for callers that inspect it.
FeedbackSendError FeedbackSendError::transport(platform::HttpError error) {
    std::string description = "feedback transport error: " + std::string(error.what());
    return FeedbackSendError(Kind::transport, std::nullopt, std::move(error), std::move(description));
}

FeedbackSendError FeedbackSendError::server(int status) {
    return FeedbackSendError(Kind::server, status, std::nullopt, "feedback server error " + std::to_string(status));
}

UserDataDeleteError::UserDataDeleteError(Kind kind, std::optional<int> status, std::string description)
    : Error(std::move(description)), kind_(kind), status_(status) {}

UserDataDeleteError UserDataDeleteError::server(int status) {
    return UserDataDeleteError(Kind::server, status, "user data deletion: server status " + std::to_string(status));
}

UserDataDeleteError UserDataDeleteError::noEndpoint() {
    return UserDataDeleteError(Kind::noEndpoint, std::nullopt, "user data deletion: no endpoint");
}

// Unlike the feedback transport case, this keeps no underlying error, only the kind, so all
// transport deletion failures compare equal.
UserDataDeleteError UserDataDeleteError::transport() {
    return UserDataDeleteError(Kind::transport, std::nullopt, "user data deletion: transport error");
}

} // namespace orvane
