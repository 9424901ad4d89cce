#pragma once

#include "orvane/records/FeedbackPrincipal.h"
#include "orvane/records/FeedbackSubmission.h"
#include "orvane/records/RecordJson.h"
#include "orvane/records/ReferenceDate.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace orvane {

// The last authentication refusal of a queued item: a 401 for the credential with that fingerprint, or a 403.
struct FeedbackAuthBlock {
    std::int64_t statusCode = 0;
    std::optional<std::string> credentialFingerprint;
    ReferenceDate blockedAt;

    friend bool operator==(const FeedbackAuthBlock&, const FeedbackAuthBlock&) = default;
};

// The content of one queue file. JSON: "submission" (always), "audioFilePath", "ownerPrincipal", "createdAt" and
// "authBlock" only when set; dates are seconds since 2001-01-01 UTC. A file decodes only when the submission is valid
// and every present key has its type; unknown keys are ignored.
struct QueuedFeedback {
    FeedbackSubmission submission;
    std::optional<std::string> audioFilePath;
    std::optional<FeedbackPrincipal> ownerPrincipal;
    std::optional<ReferenceDate> createdAt;
    std::optional<FeedbackAuthBlock> authBlock;

    // The one encoder of submissions, with the platform's default settings.
    [[nodiscard]] std::expected<std::string, JsonWriteError> encoded() const;
    [[nodiscard]] static std::expected<QueuedFeedback, RecordDecodeError> decode(std::string_view bytes);

    friend bool operator==(const QueuedFeedback&, const QueuedFeedback&) = default;
};

} // namespace orvane
