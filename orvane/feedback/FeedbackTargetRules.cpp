/*
 * Derives the feedback target of a dictation from its history entry and decides which of its texts
 * a submission carries. fromHistoryEntry and fromPendingDictation build targets.
 * transcriptSnapshotForSubmission and stagesForSubmission filter them. submissionFor assembles the
 * final submission from those filtered texts and applies its size rule.
 */
#include "orvane/feedback/FeedbackTargetRules.h"

#include "orvane/foundation/TextChecks.h"

namespace orvane::feedbacktarget {

std::int64_t wordCount(std::string_view transcript) {
    return static_cast<std::int64_t>(whitespaceSeparatedWordCount(transcript));
}

FeedbackTarget fromHistoryEntry(const FeedbackTarget& target, const std::optional<DictationHistoryEntry>& entry,
                                const std::optional<std::filesystem::path>& audio) {
    const auto request = platform::Uuid::parse(target.requestID);
    if (!entry || !request || *request != entry->id || entry->audioRetained == false || !audio) {
        return target;
    }
    // A fresh target is built rather than the old one edited, so only the fields set below carry
    // over. Stage texts not valid for the request are dropped, not replaced with a placeholder.
    FeedbackTarget refreshed;
    refreshed.requestID = target.requestID;
    refreshed.transcriptSnapshot = target.transcriptSnapshot;
    if (target.dictationStages && target.dictationStages->isValid(*request)) {
        refreshed.dictationStages = target.dictationStages;
    }
    refreshed.createdAt = entry->createdAt.toWall();
    refreshed.durationSeconds = entry->durationSeconds;
    refreshed.wordCount = wordCount(entry->transcript);
    refreshed.audioURL = audio;
    return refreshed;
}

FeedbackTarget fromPendingDictation(const DictationHistoryEntry& entry,
                                    const std::optional<std::filesystem::path>& audio) {
    FeedbackTarget target;
    // The identifier is written in upper case, and the snapshot prefers the final stage text to
    // the transcript when the entry has one.
    target.requestID = entry.id.upperString();
    if (entry.dictationStages && entry.dictationStages->final.text) {
        target.transcriptSnapshot = entry.dictationStages->final.text;
    } else {
        target.transcriptSnapshot = entry.transcript;
    }
    DictationStageTexts stages =
        entry.dictationStages ? *entry.dictationStages : DictationStageTexts::neutral(entry.id);
    // An empty raw transcript is treated as absent, leaving the original text unset.
    if (!stages.original.text && entry.rawTranscript && !entry.rawTranscript->empty()) {
        stages.original = limitTextToPayloadSize(entry.rawTranscript, std::nullopt);
    }
    if (!stages.final.text) {
        stages.final = limitTextToPayloadSize(entry.transcript, std::nullopt);
    }
    target.dictationStages = std::move(stages);
    target.createdAt = entry.createdAt.toWall();
    target.durationSeconds = entry.durationSeconds;
    // The word count comes from the entry's transcript even when the snapshot came from the final
    // stage text.
    target.wordCount = wordCount(entry.transcript);
    target.audioURL = audio;
    return target;
}

std::optional<std::string> transcriptSnapshotForSubmission(const FeedbackTarget& target) {
    // An empty snapshot counts as none, which in turn withholds the stage texts from the
    // submission.
    if (!target.transcriptSnapshot || target.transcriptSnapshot->empty()) {
        return std::nullopt;
    }
    return target.transcriptSnapshot;
}

std::optional<DictationStageTexts> stagesForSubmission(const FeedbackTarget& target) {
    const auto request = platform::Uuid::parse(target.requestID);
    if (!transcriptSnapshotForSubmission(target) || !request) {
        return std::nullopt;
    }
    if (target.dictationStages && target.dictationStages->isValid(*request)) {
        return target.dictationStages;
    }
    // The placeholder is made for the parsed request and carries only the snapshot as its final
    // text.
    DictationStageTexts placeholder = DictationStageTexts::neutral(*request);
    placeholder.final = limitTextToPayloadSize(target.transcriptSnapshot, "unavailable");
    return placeholder;
}

FeedbackSubmission submissionFor(const FeedbackTarget& target, std::string_view comment,
                                 const SubmissionContext& context) {
    // The trimmed comment and the filtered texts are gathered first; fittingSizeLimit then applies
    // to the whole submission.
    return FeedbackSubmission({.feedbackID = context.feedbackID,
                               .requestID = target.requestID,
                               .friendCode = context.friendCode,
                               .text = std::string(trimmedWhitespaceAndNewlines(comment)),
                               .transcriptSnapshot = transcriptSnapshotForSubmission(target),
                               .dictationStages = stagesForSubmission(target),
                               .clientBuild = context.clientBuild,
                               .clientAppBundleID = context.clientAppBundleID})
        .fittingSizeLimit();
}

} // namespace orvane::feedbacktarget
