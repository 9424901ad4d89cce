/*
 * Checks how a pending history payload becomes a ready-result outbox payload. The entry takes the
 * request's identity, creation time, texts, duration and audio size. Stage texts are carried only
 * when they are valid for the same request.
 */
#include "orvane/session/rules/PendingHistoryPayloadOutbox.h"

#include "orvane/session/rules/PendingHistoryPayload.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A fixed payload whose 18,311-byte audio lets the size field be checked against the vector's
// length.
PendingHistoryPayload outboxPendingPayload() {
    PendingHistoryPayload payload;
    payload.requestID = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC96401");
    payload.createdAt = concurrency::WallInstant(std::chrono::seconds(1'700'000'000));
    payload.historyWriteLease = HistoryWriteLease{std::string(64, 'a'), 3};
    payload.transcript = "Привет, мир.";
    payload.rawTranscript = "привет мир";
    payload.audioM4A = std::vector<std::uint8_t>(18311, 0x5A);
    payload.durationSeconds = 4.25;
    return payload;
}

TEST(PendingHistoryPayloadOutbox, TheEntryCarriesTheResultAndTheSizeOfItsAudio) {
    auto payload = outboxPendingPayload();
    payload.dictationStages = DictationStageTexts::neutral(payload.requestID);
    ASSERT_TRUE(payload.dictationStages->isValid(payload.requestID));

    const auto outbox = makeReadyResultOutboxPayload(payload);
    EXPECT_EQ(outbox.entry.id, payload.requestID);
    EXPECT_EQ(outbox.entry.createdAt, ReferenceDate::fromWall(payload.createdAt));
    // The creation time is carried over but marked as not known.
    EXPECT_FALSE(outbox.entry.createdAtIsKnown);
    EXPECT_EQ(outbox.entry.transcript, "Привет, мир.");
    EXPECT_EQ(outbox.entry.rawTranscript, "привет мир");
    EXPECT_EQ(outbox.entry.dictationStages, payload.dictationStages);
    EXPECT_FALSE(outbox.entry.recovery);
    EXPECT_EQ(outbox.entry.durationSeconds, 4.25);
    EXPECT_EQ(outbox.entry.audioFileSizeBytes, 18311);
    EXPECT_FALSE(outbox.entry.audioRetained);
    EXPECT_EQ(outbox.audioM4A, payload.audioM4A);
    // validate receives the audio's own size, so it must accept the payload it was built from.
    EXPECT_NO_THROW(outbox.validate(outbox.audioM4A.size()));
}

TEST(PendingHistoryPayloadOutbox, StageTextsOfAnotherRequestAreLeftOut) {
    auto payload = outboxPendingPayload();
    auto other = payload.requestID;
    // Flipping every bit of the last byte yields a different request ID, while the payload keeps
    // its own.
    other.bytes[15] ^= 0xFF;
    payload.dictationStages = DictationStageTexts::neutral(other);

    const auto outbox = makeReadyResultOutboxPayload(payload);
    EXPECT_FALSE(outbox.entry.dictationStages);
    EXPECT_EQ(outbox.entry.transcript, payload.transcript);
}

} // namespace
} // namespace orvane
