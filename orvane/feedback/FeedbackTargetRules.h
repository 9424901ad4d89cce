#pragma once

#include "orvane/records/DictationHistoryEntry.h"
#include "orvane/records/FeedbackSubmission.h"
#include "orvane/session/rules/FeedbackTarget.h"

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// What a feedback report says about its dictation: the targets the window manager builds, and what of a target goes
// into the report's submission.
namespace feedbacktarget {

// The number of words of a transcript: pieces between white space and line breaks, empty pieces dropped.
std::int64_t wordCount(std::string_view transcript);

// The target refreshed from its history entry once it is loaded: unchanged unless the target's request is that
// entry's, the entry kept its audio and an audio file is given; then with the entry's date, duration, word count and
// audio, and only stage texts valid for the request.
FeedbackTarget fromHistoryEntry(const FeedbackTarget& target, const std::optional<DictationHistoryEntry>& entry,
                                const std::optional<std::filesystem::path>& audio);
// The target of a history row: its texts, with stage texts always present (the placeholder record when the entry has
// none), the raw transcript as the original and the transcript as the final where they are missing.
FeedbackTarget fromPendingDictation(const DictationHistoryEntry& entry,
                                    const std::optional<std::filesystem::path>& audio);

// The target's snapshot when present and not empty.
std::optional<std::string> transcriptSnapshotForSubmission(const FeedbackTarget& target);
// The stage texts a submission is offered: none without a snapshot or a UUID request; the target's when valid for
// the request; else the placeholder record with the snapshot as its final text (or "size_limit" above 64 KiB).
std::optional<DictationStageTexts> stagesForSubmission(const FeedbackTarget& target);

// What the composer sends for a target: a fresh upper-case feedback identifier, the trimmed comment, the snapshot
// and stages above, the build and the application's identifier, then the size rule.
struct SubmissionContext {
    std::string feedbackID;
    std::string friendCode;
    std::optional<std::string> clientBuild;
    std::optional<std::string> clientAppBundleID;
};
FeedbackSubmission submissionFor(const FeedbackTarget& target, std::string_view comment,
                                 const SubmissionContext& context);

} // namespace feedbacktarget
} // namespace orvane
