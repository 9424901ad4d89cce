/*
 * Table-driven checks of ReadyResultOutboxPayload. Each case mutates a fresh outboxPayload(1) and
 * expects validate either to pass or to throw invalidPayload. Further tests cover the 64 MiB audio
 * bound, which depends only on the byte count passed in, and show that meetsAdmissionLimits checks
 * sizes alone.
 */
#include "ReadyResultOutboxTestSupport.h"

#include <functional>
#include <limits>

namespace orvane::testsupport {
namespace {

using PayloadChange = std::function<void(ReadyResultOutboxPayload&)>;

// change is applied to a fresh payload; valid says whether validate must pass for the result.
struct PayloadRuleCase {
    const char* name;
    PayloadChange change;
    bool valid;
};

TEST(ReadyResultOutboxPayload, ValidatesEveryRuleOfAStagedResult) {
    const PayloadRuleCase cases[] = {
        {"ordinary result", [](ReadyResultOutboxPayload&) {}, true},
        {"transcript of 131,072 bytes", [](ReadyResultOutboxPayload& p) { p.entry.transcript.assign(131'072, 'a'); },
         true},
        {"transcript of 131,073 bytes", [](ReadyResultOutboxPayload& p) { p.entry.transcript.assign(131'073, 'a'); },
         false},
        {"empty transcript", [](ReadyResultOutboxPayload& p) { p.entry.transcript.clear(); }, false},
        {"raw transcript of 131,073 bytes",
         [](ReadyResultOutboxPayload& p) { p.entry.rawTranscript = std::string(131'073, 'b'); }, false},
        {"stages of this request",
         [](ReadyResultOutboxPayload& p) { p.entry.dictationStages = DictationStageTexts::neutral(p.entry.id); }, true},
        {"stages of another request",
         [](ReadyResultOutboxPayload& p) {
             // Stages built for request 99 do not belong to entry 1, so the payload is invalid.
             p.entry.dictationStages = DictationStageTexts::neutral(outboxRequestID(99));
         },
         false},
        {"negative zero duration", [](ReadyResultOutboxPayload& p) { p.entry.durationSeconds = -0.0; }, true},
        {"NaN duration", [](ReadyResultOutboxPayload& p) { p.entry.durationSeconds = std::nan(""); }, false},
        {"infinite duration",
         [](ReadyResultOutboxPayload& p) { p.entry.durationSeconds = std::numeric_limits<double>::infinity(); }, false},
        {"negative duration", [](ReadyResultOutboxPayload& p) { p.entry.durationSeconds = -1.0; }, false},
        {"kept audio that is empty",
         [](ReadyResultOutboxPayload& p) {
             // With audioRetained reset, the entry claims kept audio, and zero bytes of kept audio
             // is refused.
             p.audioM4A.clear();
             p.entry.audioFileSizeBytes = 0;
             p.entry.audioRetained.reset();
         },
         false},
        {"text-only entry with one byte of audio",
         [](ReadyResultOutboxPayload& p) {
             p.audioM4A.assign(1, 1);
             p.entry.audioFileSizeBytes = 1;
             p.entry.audioRetained = false;
         },
         false},
        {"recorded size one byte off", [](ReadyResultOutboxPayload& p) { p.entry.audioFileSizeBytes += 1; }, false},
    };
    // Each case starts from a new payload so changes never accumulate. SCOPED_TRACE names the
    // failing case.
    for (const PayloadRuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReadyResultOutboxPayload payload = outboxPayload(1);
        c.change(payload);
        if (c.valid) {
            // validate takes the audio byte count; here it is the actual size of audioM4A.
            EXPECT_NO_THROW(payload.validate(payload.audioM4A.size()));
        } else {
            expectOutboxError(ReadyResultOutboxErrorCode::invalidPayload,
                              [&] { payload.validate(payload.audioM4A.size()); });
        }
    }
}

// 67,108,864 = 64 × 1,048,576 is the largest accepted count. The payload holds only 16 bytes, so
// validate judges the count passed in together with audioFileSizeBytes, not the buffer.
TEST(ReadyResultOutboxPayload, RefusesAudioAboveSixtyFourMebibytesByItsCount) {
    ReadyResultOutboxPayload payload = outboxPayload(1, 16);
    payload.entry.audioFileSizeBytes = 67'108'865;
    expectOutboxError(ReadyResultOutboxErrorCode::invalidPayload, [&] { payload.validate(67'108'865); });
    payload.entry.audioFileSizeBytes = 67'108'864;
    EXPECT_NO_THROW(payload.validate(67'108'864));
}

// An empty transcript fails validate but passes admission. A wrong recorded size or a raw
// transcript of 131,073 bytes fails admission.
TEST(ReadyResultOutboxPayload, AdmissionLimitsCheckOnlySizes) {
    ReadyResultOutboxPayload payload = outboxPayload(1);
    payload.entry.transcript.clear(); // not a size rule
    EXPECT_TRUE(payload.meetsAdmissionLimits());
    payload.entry.audioFileSizeBytes -= 1;
    EXPECT_FALSE(payload.meetsAdmissionLimits());
    ReadyResultOutboxPayload wordy = outboxPayload(2);
    wordy.entry.rawTranscript = std::string(131'073, 'r');
    EXPECT_FALSE(wordy.meetsAdmissionLimits());
}

} // namespace
} // namespace orvane::testsupport
