#pragma once

#include "concurrency/Error.h"
#include "orvane/records/TranscriptionIssue.h"

#include <string>

namespace orvane {

// The endpoint reported an error inside its answer (a JSON document or event matching the profile's error map).
class CustomASRProviderError : public Error, public TranscriptionIssueConvertible {
public:
    explicit CustomASRProviderError(std::string message) : Error(message), message_(std::move(message)) {}

    const std::string& providerMessage() const noexcept { return message_; }
    TranscriptionIssue transcriptionIssue() const override;

private:
    std::string message_;
};

} // namespace orvane
