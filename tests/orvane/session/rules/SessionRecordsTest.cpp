/*
 * Covers small session records: equality of autostop sources, the tap-toggle bring-up phases and
 * their idle default, and the defaults of a freshly built pending session start.
 */
#include "orvane/session/rules/PendingSessionStart.h"
#include "orvane/session/rules/RecordingAutostopSource.h"
#include "orvane/session/rules/TapToggleBringUpState.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Two different session IDs, so each case can show whether a record compares its session.
const platform::Uuid kRecordsSessionA = *platform::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const platform::Uuid kRecordsSessionB = *platform::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");

// Two wall-clock deadlines are equal only when both the session and the deadline reason match.
// capturedFrames has no payload, equals itself and never equals a deadline.
TEST(RecordingAutostopSource, DeadlinesAreEqualOnlyForTheSameSessionAndReason) {
    using Source = RecordingAutostopSource;
    EXPECT_EQ(Source::wallClockDeadline(kRecordsSessionA, AudioCaptureDeadlineReason::noFrames),
              Source::wallClockDeadline(kRecordsSessionA, AudioCaptureDeadlineReason::noFrames));
    EXPECT_NE(Source::wallClockDeadline(kRecordsSessionA, AudioCaptureDeadlineReason::noFrames),
              Source::wallClockDeadline(kRecordsSessionA, AudioCaptureDeadlineReason::wallClockCap));
    EXPECT_NE(Source::wallClockDeadline(kRecordsSessionA, AudioCaptureDeadlineReason::noFrames),
              Source::wallClockDeadline(kRecordsSessionB, AudioCaptureDeadlineReason::noFrames));
    EXPECT_EQ(Source::capturedFrames(), Source::capturedFrames());
    EXPECT_NE(Source::capturedFrames(),
              Source::wallClockDeadline(kRecordsSessionA, AudioCaptureDeadlineReason::noFrames));
}

// Phases compare by case and by session. A default-constructed state is idle and equals one built
// from Phase::idle().
TEST(TapToggleBringUpState, PhasesDifferByCaseAndSession) {
    using Phase = TapToggleBringUpState::Phase;
    EXPECT_TRUE(TapToggleBringUpState{}.isIdle());
    EXPECT_NE(Phase::starting(kRecordsSessionA), Phase::stopRequested(kRecordsSessionA));
    EXPECT_NE(Phase::starting(kRecordsSessionA), Phase::starting(kRecordsSessionB));
    EXPECT_EQ(TapToggleBringUpState{Phase::idle()}, TapToggleBringUpState{});
    EXPECT_FALSE(TapToggleBringUpState{Phase::starting(kRecordsSessionA)}.isIdle());
}

// A default start has no captured target, warm stimulus token or selection probe task. It
// describes the missing target in words for traces and uses the minimal text processing mode.
TEST(PendingSessionStart, APressWithNothingCapturedSaysSo) {
    const PendingSessionStart start;
    EXPECT_FALSE(start.capturedFocusTarget);
    EXPECT_EQ(start.capturedFocusTargetDescription, "No focus target captured for this session.");
    EXPECT_FALSE(start.warmStimulusToken);
    EXPECT_FALSE(start.selectionProbeTask);
    EXPECT_EQ(start.textProcessingMode, TextProcessingMode::minimal);
}

} // namespace
} // namespace orvane
