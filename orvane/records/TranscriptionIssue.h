#pragma once

#include "concurrency/Error.h"

#include <exception>
#include <string>
#include <string_view>

namespace orvane {

enum class TranscriptionIssueKind {
    missingAPIKey,
    configuration,
    network,
    authentication,
    provider,
    invalidResponse,
    emptyAudio,
    unknown
};

std::string_view toString(TranscriptionIssueKind kind);

// A failed transcription as the user sees it. Titles, messages and suggestions are English; texts of errors that carry
// their own description (the deadline) pass through in their language.
struct TranscriptionIssue {
    TranscriptionIssueKind kind = TranscriptionIssueKind::unknown;
    std::string title;
    std::string message;
    std::string recoverySuggestion;

    // Any error: errors that present themselves do so, URL-loading failures become network issues, the rest a
    // generic issue with the error's description. Never fails.
    static TranscriptionIssue fromError(const std::exception& error);
    static TranscriptionIssue fromError(const std::exception_ptr& error);

    // Texts compare by canonical equivalence, as the platform's strings do.
    friend bool operator==(const TranscriptionIssue& a, const TranscriptionIssue& b);
};

// Errors that know how to present themselves to the user.
class TranscriptionIssueConvertible {
public:
    virtual ~TranscriptionIssueConvertible() = default;
    virtual TranscriptionIssue transcriptionIssue() const = 0;
};

// The typed failure of every transcription client.
class TranscriptionClientError : public Error, public TranscriptionIssueConvertible {
public:
    enum class Case {
        authenticationRequired,
        httpError,
        transportError,
        transportErrorAfterSessionRefresh,
        emptyAudio,
        invalidResponse
    };

    static TranscriptionClientError authenticationRequired() { return {Case::authenticationRequired, 0, {}}; }
    static TranscriptionClientError httpError(int statusCode, std::string message) {
        return {Case::httpError, statusCode, std::move(message)};
    }
    static TranscriptionClientError transportError(std::string text) {
        return {Case::transportError, 0, std::move(text)};
    }
    static TranscriptionClientError transportErrorAfterSessionRefresh(std::string text) {
        return {Case::transportErrorAfterSessionRefresh, 0, std::move(text)};
    }
    static TranscriptionClientError emptyAudio() { return {Case::emptyAudio, 0, {}}; }
    static TranscriptionClientError invalidResponse() { return {Case::invalidResponse, 0, {}}; }

    Case errorCase() const noexcept { return case_; }
    // The HTTP status of `httpError`; 0 for the other cases.
    int statusCode() const noexcept { return statusCode_; }
    // The service's message of `httpError`, the transport's text of the two transport cases, else empty.
    const std::string& text() const noexcept { return text_; }

    TranscriptionIssue transcriptionIssue() const override;

    friend bool operator==(const TranscriptionClientError& a, const TranscriptionClientError& b) {
        return a.case_ == b.case_ && a.statusCode_ == b.statusCode_ && a.text_ == b.text_;
    }

private:
    TranscriptionClientError(Case c, int statusCode, std::string text);
    static std::string describe(Case c, int statusCode, const std::string& text);

    Case case_;
    int statusCode_;
    std::string text_;
};

} // namespace orvane
