/*
 * Checks the pure rules that turn a dictation into a feedback target and then a submission. Word
 * counts split on any Unicode white space or line break. A target is refreshed from a history
 * entry only when the ids match, the audio was kept and a path is given. A history row without
 * stages gets a placeholder built from its own texts. A submission trims the comment and carries
 * stages only for a UUID request with a non-empty snapshot, marking texts that are too large with
 * "size_limit".
 */
#include "orvane/feedback/FeedbackTargetRules.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The pending-dictation test expects the text of the id parsed from this uppercase constant to
// equal the constant itself.
constexpr const char* kTargetRequest = "9A0E1F2B-1111-4222-8333-000000000042";

DictationHistoryEntry targetEntry() {
    DictationHistoryEntry entry;
    entry.id = *platform::Uuid::parse(kTargetRequest);
    entry.createdAt = ReferenceDate{800'000'000.0};
    // The double space, the line break and the trailing space still give four words: "Привет,",
    // "мир", "и", "все".
    entry.transcript = "Привет,  мир\n и все ";
    entry.rawTranscript = "привет мир и все";
    entry.durationSeconds = 3.5;
    return entry;
}

FeedbackTarget coordinatorTarget() {
    FeedbackTarget target;
    target.requestID = kTargetRequest;
    // The snapshot differs from the entry's transcript, so the tests can see which of the two a
    // rule kept.
    target.transcriptSnapshot = "Привет, мир";
    return target;
}

TEST(FeedbackTargetRules, WordsAreSeparatedByAnyWhiteSpaceOrLineBreak) {
    struct Case {
        const char* text;
        std::int64_t words;
    };
    // U+2028 (line separator), U+00A0 (no-break space), U+3000 (ideographic space) and CRLF all
    // count as separators.
    for (const auto& c : {Case{"", 0}, Case{" \n\t ", 0}, Case{"one  two\nthree ", 3}, Case{"a\u2028b\u00A0c", 3},
                          Case{"\u3000слово\r\n", 1}}) {
        EXPECT_EQ(feedbacktarget::wordCount(c.text), c.words) << c.text;
    }
}

TEST(FeedbackTargetRules, ARefreshTakesTheEntryOnlyWhenItIsTheTargetsAndKeptItsAudio) {
    const auto target = coordinatorTarget();
    const std::filesystem::path audio = "/history/take.m4a";
    auto entry = targetEntry();
    const auto refreshed = feedbacktarget::fromHistoryEntry(target, entry, audio);
    // A refresh keeps the target's own request and snapshot, and takes time, duration, word count
    // and audio path from the entry.
    EXPECT_EQ(refreshed.requestID, target.requestID);
    EXPECT_EQ(refreshed.transcriptSnapshot, target.transcriptSnapshot);
    EXPECT_EQ(refreshed.createdAt, entry.createdAt.toWall());
    EXPECT_EQ(refreshed.durationSeconds, 3.5);
    EXPECT_EQ(refreshed.wordCount, 4);
    EXPECT_EQ(refreshed.audioURL, audio);

    // No entry, no audio path, audio not kept, a different id or a non-UUID request: each returns
    // the target unchanged.
    EXPECT_EQ(feedbacktarget::fromHistoryEntry(target, std::nullopt, audio), target);
    EXPECT_EQ(feedbacktarget::fromHistoryEntry(target, entry, std::nullopt), target);
    entry.audioRetained = false;
    EXPECT_EQ(feedbacktarget::fromHistoryEntry(target, entry, audio), target) << "audio not kept";
    auto other = targetEntry();
    other.id = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(feedbacktarget::fromHistoryEntry(target, other, audio), target);
    auto notUuid = target;
    notUuid.requestID = "latest";
    EXPECT_EQ(feedbacktarget::fromHistoryEntry(notUuid, targetEntry(), audio), notUuid);
}

TEST(FeedbackTargetRules, AHistoryRowWithoutStagesGetsThePlaceholderFilledWithItsTexts) {
    // Without stages the placeholder takes its original from the raw transcript, leaves the
    // proposal unavailable and takes its final from the transcript; the audio stays empty because
    // none was given.
    const auto target = feedbacktarget::fromPendingDictation(targetEntry(), std::nullopt);
    EXPECT_EQ(target.requestID, kTargetRequest);
    EXPECT_EQ(target.transcriptSnapshot, targetEntry().transcript);
    ASSERT_TRUE(target.dictationStages);
    EXPECT_EQ(target.dictationStages->original, DictationStageText::withText("привет мир и все"));
    EXPECT_EQ(target.dictationStages->proposal, DictationStageText::unavailable("unavailable"));
    EXPECT_EQ(target.dictationStages->final, DictationStageText::withText(targetEntry().transcript));
    EXPECT_EQ(target.wordCount, 4);
    EXPECT_FALSE(target.audioURL);

    auto staged = targetEntry();
    staged.dictationStages = DictationStageTexts::neutral(staged.id);
    staged.dictationStages->final = DictationStageText::withText("Итог");
    staged.rawTranscript = "";
    // With stages present, the snapshot comes from the final stage rather than from the
    // transcript.
    const auto fromStages = feedbacktarget::fromPendingDictation(staged, "/a.m4a");
    EXPECT_EQ(fromStages.transcriptSnapshot, "Итог") << "the final stage is what the user received";
    EXPECT_EQ(fromStages.dictationStages->original, DictationStageText::unavailable("unavailable"));
    auto huge = targetEntry();
    // A transcript of 65,537 bytes is too large, so the final stage carries the size reason
    // instead of the text.
    huge.transcript = std::string(65'537, 'x');
    EXPECT_EQ(feedbacktarget::fromPendingDictation(huge, std::nullopt).dictationStages->final,
              DictationStageText::unavailable("size_limit"));
}

TEST(FeedbackTargetRules, TheSubmissionCarriesStagesOnlyForAUuidRequestWithASnapshot) {
    const feedbacktarget::SubmissionContext context{.feedbackID = "F5E0C9A4-1111-4222-8333-444455556666",
                                                    .friendCode = "ABC-234",
                                                    .clientBuild = "412",
                                                    .clientAppBundleID = "com.varnel.dictation"};
    auto target = coordinatorTarget();
    // Spaces and the trailing newline are trimmed from the comment.
    const auto submission = feedbacktarget::submissionFor(target, "  Не то слово \n", context);
    EXPECT_EQ(submission.fields().text, "Не то слово");
    EXPECT_EQ(submission.fields().transcriptSnapshot, "Привет, мир");
    // This target has no stages of its own, so the submission builds the placeholder, with the
    // snapshot as the final text.
    ASSERT_TRUE(submission.dictationStages()) << "invalid or missing stages: the placeholder with the snapshot";
    EXPECT_EQ(submission.dictationStages()->final, DictationStageText::withText("Привет, мир"));
    EXPECT_EQ(submission.dictationStages()->original, DictationStageText::unavailable("unavailable"));
    EXPECT_EQ(submission.fields().clientAppBundleID, "com.varnel.dictation");

    auto notUuid = target;
    notUuid.requestID = "latest";
    EXPECT_FALSE(feedbacktarget::submissionFor(notUuid, "x", context).dictationStages());
    auto noSnapshot = target;
    // An empty snapshot counts as absent, which also removes the stages.
    noSnapshot.transcriptSnapshot = "";
    const auto bare = feedbacktarget::submissionFor(noSnapshot, "x", context);
    EXPECT_FALSE(bare.fields().transcriptSnapshot);
    EXPECT_FALSE(bare.dictationStages());
    auto longSnapshot = target;
    // A 65,537-byte snapshot yields a final stage carrying the size reason.
    longSnapshot.transcriptSnapshot = std::string(65'537, 'y');
    EXPECT_EQ(feedbacktarget::stagesForSubmission(longSnapshot)->final, DictationStageText::unavailable("size_limit"));

    auto valid = target;
    // Neutral stages on the same UUID count as valid and are passed through unchanged.
    valid.dictationStages = DictationStageTexts::neutral(*platform::Uuid::parse(kTargetRequest));
    valid.dictationStages->final = DictationStageText::withText("Свой итог");
    EXPECT_EQ(feedbacktarget::stagesForSubmission(valid), valid.dictationStages) << "valid stages go as they are";
}

} // namespace
} // namespace orvane
