/*
 * Checks how transcription failures become the user-facing TranscriptionIssue values. Each
 * TranscriptionClientError must give a fixed what() text and a fixed kind, title, message and
 * recovery suggestion. TranscriptionIssue::fromError must agree with that presentation whether it
 * gets the error itself or an exception_ptr to it. A second test covers errors from other areas:
 * self-presenting errors, URL-loading errors, configuration loader errors, and an unknown fallback
 * for everything else. The last test pins equality to all four fields, with text compared by
 * canonical Unicode equivalence.
 */
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/foundation/TranscriptionConfigurationLoader.h"

#include "concurrency/Error.h"
#include "platform/network/HttpError.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// One table row: name labels failures through SCOPED_TRACE, description is the expected what()
// text, and issue is the expected presentation.
struct IssueCase {
    const char* name;
    TranscriptionClientError error;
    std::string description;
    TranscriptionIssue issue;
};

// The shared signIn and generic texts keep rows that must present the same suggestion in step.
// Authentication-required, 401 and 403 map to the authentication kind with the sign-in suggestion,
// 429 gets its own wait suggestion, and other statuses such as 408, 500, 503 and 10000 fall to the
// provider kind with the generic text. For example, httpError(500, "") yields "HTTP 500: " with
// the trailing space, so the colon and space are added even for an empty body. Status 10000 prints
// as "10000", with no digit grouping.
std::vector<IssueCase> issueCases() {
    const std::string signIn = "Sign in again, then retry dictation.";
    const std::string generic =
        "Try again. If the issue persists, inspect the provider response and network conditions.";
    // Both transport variants prefix what() with "The transcription request failed: ", but the
    // issue message carries only the raw transport text.
    return {
        {"authentication required",
         TranscriptionClientError::authenticationRequired(),
         "Your Tavrin session was rejected. Sign in again to keep dictating.",
         {TranscriptionIssueKind::authentication, "Sign-in needs attention",
          "Your signed-in Tavrin session was rejected.", signIn}},
        {"401",
         TranscriptionClientError::httpError(401, "token expired"),
         "The transcription provider returned HTTP 401: token expired",
         {TranscriptionIssueKind::authentication, "Your Tavrin session was rejected", "HTTP 401: token expired",
          signIn}},
        {"403",
         TranscriptionClientError::httpError(403, "forbidden"),
         "The transcription provider returned HTTP 403: forbidden",
         {TranscriptionIssueKind::authentication, "Your Tavrin session was rejected", "HTTP 403: forbidden", signIn}},
        {"429",
         TranscriptionClientError::httpError(429, "slow down"),
         "The transcription provider returned HTTP 429: slow down",
         {TranscriptionIssueKind::provider, "OpenAI rate limited the request", "HTTP 429: slow down",
          "Wait a bit, then try dictation again."}},
        {"500 with empty message keeps the trailing space",
         TranscriptionClientError::httpError(500, ""),
         "The transcription provider returned HTTP 500: ",
         {TranscriptionIssueKind::provider, "OpenAI could not transcribe the recording", "HTTP 500: ", generic}},
        {"408",
         TranscriptionClientError::httpError(408, "timeout"),
         "The transcription provider returned HTTP 408: timeout",
         {TranscriptionIssueKind::provider, "OpenAI could not transcribe the recording", "HTTP 408: timeout", generic}},
        {"503 with Cyrillic message",
         TranscriptionClientError::httpError(503, "Сервис недоступен"),
         "The transcription provider returned HTTP 503: Сервис недоступен",
         {TranscriptionIssueKind::provider, "OpenAI could not transcribe the recording", "HTTP 503: Сервис недоступен",
          generic}},
        {"status without grouping",
         TranscriptionClientError::httpError(10000, "x"),
         "The transcription provider returned HTTP 10000: x",
         {TranscriptionIssueKind::provider, "OpenAI could not transcribe the recording", "HTTP 10000: x", generic}},
        {"transport",
         TranscriptionClientError::transportError("The network connection was lost."),
         "The transcription request failed: The network connection was lost.",
         {TranscriptionIssueKind::network, "Network connection failed", "The network connection was lost.",
          "Check the network connection, then try dictation again."}},
        {"transport after refresh",
         TranscriptionClientError::transportErrorAfterSessionRefresh("reset by peer"),
         "The transcription request failed: reset by peer",
         {TranscriptionIssueKind::network, "Network connection failed", "reset by peer",
          "Check the network connection, then try dictation again."}},
        {"empty audio",
         TranscriptionClientError::emptyAudio(),
         "The captured audio buffer is empty.",
         {TranscriptionIssueKind::emptyAudio, "No audio was captured",
          "The recording finished before any usable audio was available.",
          "Hold the selected shortcut a bit longer and try again."}},
        {"invalid response",
         TranscriptionClientError::invalidResponse(),
         "The transcription provider returned an invalid response.",
         {TranscriptionIssueKind::invalidResponse, "The provider returned an invalid response",
          "OpenAI returned a response that the app could not read.",
          "Try again in a moment. If this keeps happening, check the provider status and the app logs."}},
    };
}

// Each field is checked on its own so that a failure names the field, and then the whole value is
// checked through both fromError overloads.
TEST(TranscriptionIssue, ClientErrorsDescribeAndPresentThemselves) {
    for (const auto& c : issueCases()) {
        SCOPED_TRACE(c.name);
        // what() returns a C string, and wrapping it in std::string makes the check compare
        // contents rather than pointers.
        EXPECT_EQ(std::string(c.error.what()), c.description);
        const TranscriptionIssue issue = c.error.transcriptionIssue();
        EXPECT_EQ(issue.kind, c.issue.kind);
        EXPECT_EQ(issue.title, c.issue.title);
        EXPECT_EQ(issue.message, c.issue.message);
        EXPECT_EQ(issue.recoverySuggestion, c.issue.recoverySuggestion);
        // fromError consults the error's own presentation first, also through an exception_ptr.
        EXPECT_EQ(TranscriptionIssue::fromError(c.error), c.issue);
        // make_exception_ptr stores a copy of the error, so this exercises the exception_ptr
        // overload rather than the one taking the error directly.
        EXPECT_EQ(TranscriptionIssue::fromError(std::make_exception_ptr(c.error)), c.issue);
    }
}

// An error of another area that presents itself.
class SignInRejected : public Error, public TranscriptionIssueConvertible {
public:
    // The what() text is "rejected", yet the expected issue carries the texts from
    // transcriptionIssue(), so the override wins over the generic message.
    SignInRejected() : Error("rejected") {}
    // The empty recovery suggestion must come back empty from fromError, with no default filled
    // in.
    TranscriptionIssue transcriptionIssue() const override {
        return {TranscriptionIssueKind::authentication, "Sign-in needs attention", "custom", ""};
    }
};

// Walks the paths fromError takes for errors that are not TranscriptionClientError.
TEST(TranscriptionIssue, FromErrorMapsOtherErrorsByDomain) {
    EXPECT_EQ(TranscriptionIssue::fromError(SignInRejected()),
              (TranscriptionIssue{TranscriptionIssueKind::authentication, "Sign-in needs attention", "custom", ""}));

    // A URL-loading error maps to the network kind and keeps its own text as the message, with the
    // same suggestion a client transport error gets.
    const auto lost = platform::HttpError::urlLoading(-1005, "The network connection was lost.");
    EXPECT_EQ(TranscriptionIssue::fromError(lost),
              (TranscriptionIssue{TranscriptionIssueKind::network, "Network connection failed",
                                  "The network connection was lost.",
                                  "Check the network connection, then try dictation again."}));

    // The configuration loader sits below the records and is mapped here by its own texts.
    EXPECT_EQ(TranscriptionIssue::fromError(TranscriptionConfigurationLoaderError::missingAPIKey()),
              (TranscriptionIssue{TranscriptionIssueKind::configuration, "Signed backend configuration is invalid",
                                  "The public relay configuration has no usable endpoint.",
                                  "Install a verified Tavrin release and try again."}));
    // The loader's detail text becomes the message, while the title and suggestion match
    // missingAPIKey. This also holds when the error arrives as an exception_ptr.
    EXPECT_EQ(
        TranscriptionIssue::fromError(
            std::make_exception_ptr(TranscriptionConfigurationLoaderError::invalidSignedBackendConfiguration(
                "the endpoint allowlist is empty"))),
        (TranscriptionIssue{TranscriptionIssueKind::configuration, "Signed backend configuration is invalid",
                            "the endpoint allowlist is empty", "Install a verified Tavrin release and try again."}));

    // The suggestion every unknown-kind issue below must carry.
    const std::string unknownSuggestion =
        "Try again. If the problem keeps happening, reopen the app and check the Settings window.";
    // A refused HTTP error is not treated as a network failure: it falls into the unknown kind,
    // with its what() text as the message.
    const auto refused = platform::HttpError::refused(2, "invalid header name");
    EXPECT_EQ(TranscriptionIssue::fromError(refused),
              (TranscriptionIssue{TranscriptionIssueKind::unknown, "Transcription failed", refused.what(),
                                  unknownSuggestion}));
    // Cancellation gets no special kind, and its text "task cancelled" becomes the message.
    EXPECT_EQ(TranscriptionIssue::fromError(concurrency::CancellationError()),
              (TranscriptionIssue{TranscriptionIssueKind::unknown, "Transcription failed", "task cancelled",
                                  unknownSuggestion}));
    // An exception that is not a std::exception, here an int, and a null exception_ptr still
    // produce an issue of the unknown kind. Only the kind is checked.
    EXPECT_EQ(TranscriptionIssue::fromError(std::make_exception_ptr(42)).kind, TranscriptionIssueKind::unknown);
    EXPECT_EQ(TranscriptionIssue::fromError(std::exception_ptr()).kind, TranscriptionIssueKind::unknown);
}

// Equality needs kind and all three texts to match. The texts are compared by canonical
// equivalence, not by bytes.
TEST(TranscriptionIssue, EqualityComparesAllFourFieldsByCanonicalEquivalence) {
    const TranscriptionIssue a{TranscriptionIssueKind::provider, "Caf\u00e9", "m", "s"};
    // Precomposed é and e followed by a combining acute are equal, though their UTF-8 bytes
    // differ.
    EXPECT_EQ(a, (TranscriptionIssue{TranscriptionIssueKind::provider, "Cafe\u0301", "m", "s"}));
    EXPECT_NE(a, (TranscriptionIssue{TranscriptionIssueKind::provider, "Caf\u00e9", "m", "other"}));
    EXPECT_NE(a, (TranscriptionIssue{TranscriptionIssueKind::network, "Caf\u00e9", "m", "s"}));
    // Only the case of the message differs here, and the values are still unequal, so the
    // comparison does not fold case.
    EXPECT_NE(a, (TranscriptionIssue{TranscriptionIssueKind::provider, "Caf\u00e9", "M", "s"}));
}

} // namespace
} // namespace orvane
