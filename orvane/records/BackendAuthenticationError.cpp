/*
 * Builds the errors raised when the backend refuses or cannot get a bearer token, with a message
 * text fixed at construction, and turns them into the user-facing transcription issue.
 */
#include "orvane/records/BackendAuthenticationError.h"

namespace orvane {
namespace {

// Builds the text passed to Error and later read back by what(). For example, rejected(401,
// "expired") gives "Backend authentication failed (HTTP 401): expired". Only the rejected case
// uses the status and message.
std::string backendAuthenticationDescription(BackendAuthenticationError::Case errorCase, int statusCode,
                                             const std::string& message) {
    switch (errorCase) {
    case BackendAuthenticationError::Case::rejected:
        return "Backend authentication failed (HTTP " + std::to_string(statusCode) + "): " + message;
    case BackendAuthenticationError::Case::unavailable:
        return "A signed-in session is required for backend transcription.";
    case BackendAuthenticationError::Case::refreshFailed:
        return "The signed-in session could not be refreshed.";
    }
    // Reached only by a Case value outside the three enumerators, since every listed case returns.
    return "Backend authentication is unavailable.";
}

} // namespace

BackendAuthenticationError::BackendAuthenticationError(Case errorCase, int statusCode, std::string serverMessage)
    : Error(backendAuthenticationDescription(errorCase, statusCode, serverMessage)), case_(errorCase),
      statusCode_(statusCode), serverMessage_(std::move(serverMessage)) {}

BackendAuthenticationError BackendAuthenticationError::rejected(int statusCode, std::string message) {
    return {Case::rejected, statusCode, std::move(message)};
}

BackendAuthenticationError BackendAuthenticationError::unavailable() {
    // Non-rejected cases carry status 0 and an empty message, so operator== treats any two of the
    // same case as equal.
    return {Case::unavailable, 0, {}};
}

BackendAuthenticationError BackendAuthenticationError::refreshFailed() {
    return {Case::refreshFailed, 0, {}};
}

TranscriptionIssue BackendAuthenticationError::transcriptionIssue() const {
    // Reuses the text built at construction instead of re-deriving it from the case. The empty
    // check covers a what() that yields nothing.
    const std::string description = what();
    return {TranscriptionIssueKind::authentication, "Sign-in needs attention",
            description.empty() ? "Backend authentication is unavailable." : description,
            "Sign in again, then retry the dictation."};
}

} // namespace orvane
