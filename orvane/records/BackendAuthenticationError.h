#pragma once

#include "concurrency/Error.h"
#include "orvane/records/TranscriptionIssue.h"

#include <string>

namespace orvane {

// How a missing or refused bearer reaches the transcription pipeline: the backend refused the token (with its status
// and message), no usable token could be had, or the session could not be refreshed.
class BackendAuthenticationError : public Error, public TranscriptionIssueConvertible {
public:
    enum class Case { rejected, unavailable, refreshFailed };

    static BackendAuthenticationError rejected(int statusCode, std::string message);
    static BackendAuthenticationError unavailable();
    static BackendAuthenticationError refreshFailed();

    Case errorCase() const noexcept { return case_; }
    int statusCode() const noexcept { return statusCode_; }
    const std::string& serverMessage() const noexcept { return serverMessage_; }

    TranscriptionIssue transcriptionIssue() const override;

    friend bool operator==(const BackendAuthenticationError& a, const BackendAuthenticationError& b) {
        return a.case_ == b.case_ && a.statusCode_ == b.statusCode_ && a.serverMessage_ == b.serverMessage_;
    }

private:
    BackendAuthenticationError(Case errorCase, int statusCode, std::string serverMessage);

    Case case_;
    int statusCode_;
    std::string serverMessage_;
};

} // namespace orvane
