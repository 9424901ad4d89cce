/*
 * Turns any thrown error into the issue shown to the user, and gives the transcription client
 * error its what() text and its issue for each case. fromError tests an error in a fixed order
 * (self-presenting errors, configuration-loader errors, URL-loading HTTP errors) and otherwise
 * builds a generic unknown issue carrying what(). The exception_ptr overload rethrows and reuses
 * that same path. Issue equality compares kind exactly and the three texts by canonical Unicode
 * equivalence.
 */
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/foundation/TranscriptionConfigurationLoader.h"

#include "orvane/records/UnicodeText.h"
#include "platform/network/HttpError.h"

namespace orvane {
namespace {

// Shared by URL-loading failures and both transport cases, so every network issue carries the same
// title and suggestion.
constexpr std::string_view kNetworkTitle = "Network connection failed";
constexpr std::string_view kNetworkSuggestion = "Check the network connection, then try dictation again.";
// Used by both authentication outcomes of a client error.
constexpr std::string_view kSignInAgain = "Sign in again, then retry dictation.";

std::string httpStatusMessage(int statusCode, const std::string& message) {
    return "HTTP " + std::to_string(statusCode) + ": " + message;
}

} // namespace

// Returns the case name as spelled in the enum; unknown, and any value outside the enum, reach the
// return after the switch.
std::string_view toString(TranscriptionIssueKind kind) {
    switch (kind) {
    case TranscriptionIssueKind::missingAPIKey:
        return "missingAPIKey";
    case TranscriptionIssueKind::configuration:
        return "configuration";
    case TranscriptionIssueKind::network:
        return "network";
    case TranscriptionIssueKind::authentication:
        return "authentication";
    case TranscriptionIssueKind::provider:
        return "provider";
    case TranscriptionIssueKind::invalidResponse:
        return "invalidResponse";
    case TranscriptionIssueKind::emptyAudio:
        return "emptyAudio";
    case TranscriptionIssueKind::unknown:
        break;
    }
    return "unknown";
}

// Because text comparison is canonical, an accented letter stored precomposed equals the same
// letter written as base letter plus combining mark.
bool operator==(const TranscriptionIssue& a, const TranscriptionIssue& b) {
    return a.kind == b.kind && unicode::canonicallyEqual(a.title, b.title) &&
           unicode::canonicallyEqual(a.message, b.message) &&
           unicode::canonicallyEqual(a.recoverySuggestion, b.recoverySuggestion);
}

TranscriptionIssue TranscriptionIssue::fromError(const std::exception& error) {
    // Checked first, so an error that presents itself wins over the checks below even if it is
    // also one of those types.
    if (const auto* convertible = dynamic_cast<const TranscriptionIssueConvertible*>(&error)) {
        return convertible->transcriptionIssue();
    }
    // The loader lives below the records, so it cannot convert itself; its texts are already user-facing.
    if (const auto* configuration = dynamic_cast<const TranscriptionConfigurationLoaderError*>(&error)) {
        return {TranscriptionIssueKind::configuration, configuration->issueTitle(), configuration->issueMessage(),
                configuration->issueRecoverySuggestion()};
    }
    // Only URL-loading failures become network issues; an HttpError of any other domain falls
    // through to the generic issue with its what() text.
    if (const auto* http = dynamic_cast<const platform::HttpError*>(&error);
        http && http->domain() == platform::HttpErrorDomain::urlLoading) {
        return {TranscriptionIssueKind::network, std::string(kNetworkTitle), http->description(),
                std::string(kNetworkSuggestion)};
    }
    return {TranscriptionIssueKind::unknown, "Transcription failed", error.what(),
            "Try again. If the problem keeps happening, reopen the app and check the Settings window."};
}

// A null pointer, or a thrown value that is not a std::exception, ends in the issue made from a
// plain Error with the text "unknown error".
TranscriptionIssue TranscriptionIssue::fromError(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return fromError(e);
    } catch (...) {
    }
    return fromError(Error("unknown error"));
}

// Base classes are initialised before members, so describe reads `text` before it is moved into
// text_.
TranscriptionClientError::TranscriptionClientError(Case c, int statusCode, std::string text)
    : Error(describe(c, statusCode, text)), case_(c), statusCode_(statusCode), text_(std::move(text)) {}

// Builds the what() text; statusCode and text appear only in the httpError and transport cases.
// For httpError(500, "busy") it reads "The transcription provider returned HTTP 500: busy".
std::string TranscriptionClientError::describe(Case c, int statusCode, const std::string& text) {
    switch (c) {
    case Case::authenticationRequired:
        return "Your Tavrin session was rejected. Sign in again to keep dictating.";
    case Case::httpError:
        return "The transcription provider returned HTTP " + std::to_string(statusCode) + ": " + text;
    case Case::transportError:
    case Case::transportErrorAfterSessionRefresh:
        return "The transcription request failed: " + text;
    case Case::emptyAudio:
        return "The captured audio buffer is empty.";
    case Case::invalidResponse:
        break;
    }
    return "The transcription provider returned an invalid response.";
}

TranscriptionIssue TranscriptionClientError::transcriptionIssue() const {
    // invalidResponse and any value outside the enum reach the final return.
    switch (case_) {
    case Case::authenticationRequired:
        return {TranscriptionIssueKind::authentication, "Sign-in needs attention",
                "Your signed-in Tavrin session was rejected.", std::string(kSignInAgain)};
    case Case::httpError:
        // 401 and 403 count as a rejected session, not a provider fault: httpError(403, "expired")
        // gives an authentication issue with message "HTTP 403: expired".
        if (statusCode_ == 401 || statusCode_ == 403) {
            return {TranscriptionIssueKind::authentication, "Your Tavrin session was rejected",
                    httpStatusMessage(statusCode_, text_), std::string(kSignInAgain)};
        }
        // 429 is the only other status singled out; any other, such as 503, becomes the generic
        // provider issue below.
        if (statusCode_ == 429) {
            return {TranscriptionIssueKind::provider, "OpenAI rate limited the request",
                    httpStatusMessage(statusCode_, text_), "Wait a bit, then try dictation again."};
        }
        return {TranscriptionIssueKind::provider, "OpenAI could not transcribe the recording",
                httpStatusMessage(statusCode_, text_),
                "Try again. If the issue persists, inspect the provider response and network conditions."};
    // Both transport cases show the transport's own text as the message.
    case Case::transportError:
    case Case::transportErrorAfterSessionRefresh:
        return {TranscriptionIssueKind::network, std::string(kNetworkTitle), text_, std::string(kNetworkSuggestion)};
    case Case::emptyAudio:
        return {TranscriptionIssueKind::emptyAudio, "No audio was captured",
                "The recording finished before any usable audio was available.",
                "Hold the selected shortcut a bit longer and try again."};
    case Case::invalidResponse:
        break;
    }
    return {TranscriptionIssueKind::invalidResponse, "The provider returned an invalid response",
            "OpenAI returned a response that the app could not read.",
            "Try again in a moment. If this keeps happening, check the provider status and the app logs."};
}

} // namespace orvane
