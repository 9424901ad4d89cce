/*
 * Checks RealtimeTranscriptionResponse::make, which turns a committed realtime result into a
 * transcription response. The texts, audio and request ID pass through, and the delivery and
 * formatting fields stay empty. The stage record keeps the raw text and marks each later stage as
 * not run.
 */
#include "orvane/session/rules/RealtimeTranscriptionResponse.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

const platform::Uuid kRealtimeSessionID = *platform::Uuid::parse("0B5E9C3A-6E7D-4C11-9A9B-2F3C4D5E6F70");
const platform::Uuid kRealtimeAttemptID = *platform::Uuid::parse("1C6FAD4B-7F8E-4D22-8BAC-3A4D5E6F7081");

} // namespace

TEST(RealtimeTranscriptionResponse, CarriesTheCommittedTextAudioAndProviderStages) {
    // The set third field is what the response reports as trailingWasIncompleteSignal.
    const RealtimeVivoraResult committed{"Привет мир", std::string("привет мир"), true};
    const auto response =
        RealtimeTranscriptionResponse::make(committed, kRealtimeSessionID, kRealtimeAttemptID, AudioBytes{1, 2, 3});

    EXPECT_FALSE(response.deliveryReceipt);
    EXPECT_FALSE(response.insertionFormatting);
    EXPECT_EQ(response.textStyle, (DictationTextStylePresentation{false, false, false}));
    EXPECT_EQ(response.text, "Привет мир");
    EXPECT_EQ(response.rawText, "привет мир");
    EXPECT_EQ(response.provider, "elevenlabs_vivora_v2_realtime");
    // The response is keyed by the session ID, while the attempt ID is written into the stage
    // record.
    EXPECT_EQ(response.requestID, kRealtimeSessionID);
    EXPECT_EQ(response.audioM4A, (AudioBytes{1, 2, 3}));
    EXPECT_TRUE(response.trailingWasIncompleteSignal);
    EXPECT_FALSE(response.suppressedSilence);
    EXPECT_FALSE(response.suppressionReason);
    EXPECT_FALSE(response.warning);

    ASSERT_TRUE(response.dictationStages);
    const auto& stages = *response.dictationStages;
    EXPECT_TRUE(stages.isValid(kRealtimeSessionID));
    EXPECT_EQ(stages.attemptID, kRealtimeAttemptID);
    EXPECT_EQ(stages.original.text, "привет мир");
    // Each later stage is recorded as not called or not prepared rather than left blank.
    EXPECT_EQ(stages.proposal.unavailableReason, "not_called");
    EXPECT_EQ(stages.final.unavailableReason, "not_prepared");
    EXPECT_EQ(stages.editorOutcome, "not_called");
    EXPECT_EQ(stages.lastAttemptOutcome, "not_called");
    EXPECT_EQ(stages.proposalOutcome, "unknown");
    EXPECT_FALSE(stages.editorModel);
    EXPECT_EQ(stages.deliveryStatus, "not_attempted");
}

TEST(RealtimeTranscriptionResponse, ARawTextTooLargeOrMissingIsRecordedByReason) {
    // Without a raw text, the stage record keeps no original text and names the reason instead.
    const RealtimeVivoraResult missing{"да", std::nullopt, false};
    const auto withoutRaw = RealtimeTranscriptionResponse::make(missing, kRealtimeSessionID, kRealtimeAttemptID, {});
    ASSERT_TRUE(withoutRaw.dictationStages);
    EXPECT_FALSE(withoutRaw.dictationStages->original.text);
    EXPECT_EQ(withoutRaw.dictationStages->original.unavailableReason, "unavailable");

    // 65,537 bytes is one past 64 KiB: the stage record refuses it for size, yet the response
    // keeps every byte.
    const RealtimeVivoraResult huge{"да", std::string(65'537, 'a'), false};
    const auto withHugeRaw = RealtimeTranscriptionResponse::make(huge, kRealtimeSessionID, kRealtimeAttemptID, {});
    ASSERT_TRUE(withHugeRaw.dictationStages);
    EXPECT_EQ(withHugeRaw.dictationStages->original.unavailableReason, "size_limit");
    EXPECT_EQ(withHugeRaw.rawText->size(), 65'537u);
}
