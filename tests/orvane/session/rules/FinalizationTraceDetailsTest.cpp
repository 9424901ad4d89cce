/*
 * Checks the finalization trace detail strings, each a space-separated list of key=value pairs.
 * Durations given in seconds print as whole milliseconds, and stop sources use snake_case names.
 * Realtime commits report a fixed provider and postprocess tag together with a character count.
 */
#include "orvane/session/rules/FinalizationTraceDetails.h"

#include <gtest/gtest.h>

using namespace orvane;
using Source = ReleaseAnchorPolicy::FinalizeSource;

TEST(FinalizationTraceDetails, RequestedNamesHoldTailAndStopReason) {
    // 1.2344 s prints as 1234 ms, dropping the sub-millisecond part.
    EXPECT_EQ(finalizationtrace::requestedDetails(1.2344, 0, Source::release),
              "hold_ms=1234 tail_ms=0 stop_reason=release");
    EXPECT_EQ(finalizationtrace::requestedDetails(0.45, 0, Source::lockOff),
              "hold_ms=450 tail_ms=0 stop_reason=lock_off");
    EXPECT_EQ(finalizationtrace::requestedDetails(0, 0, Source::audioRouteChange),
              "hold_ms=0 tail_ms=0 stop_reason=audio_route_change");
}

TEST(FinalizationTraceDetails, DeadlineAndTimeoutCarryWholeSeconds) {
    EXPECT_EQ(finalizationtrace::deadlineScheduledDetails(20), "timeout_s=20");
    EXPECT_EQ(finalizationtrace::timedOutDetails(60, false), "timeout_s=60 recovery_available=false");
    EXPECT_EQ(finalizationtrace::timedOutDetails(135, true), "timeout_s=135 recovery_available=true");
}

TEST(FinalizationTraceDetails, StartedClampsAClockThatWentBackwardsAndNamesTheAnchor) {
    // The second call shows a 0.0004 s capture printing as 0 ms and a release-to-start of -12 ms
    // clamped to 0; the anchor prints only its kind, not the value passed to fresh.
    EXPECT_EQ(finalizationtrace::startedDetails(2.5, 40'000, 37, InjectionAnchor::press()),
              "capture_ms=2500 samples=40000 release_to_transcription_start_ms=37 anchor=press");
    EXPECT_EQ(finalizationtrace::startedDetails(0.0004, 7, -12, InjectionAnchor::fresh(99)),
              "capture_ms=0 samples=7 release_to_transcription_start_ms=0 anchor=fresh");
}

TEST(FinalizationTraceDetails, RealtimeCommitCountsUserPerceivedCharacters) {
    // "й" decomposed (two scalars) and a flag (two scalars) count as one character each.
    EXPECT_EQ(finalizationtrace::realtimeCommittedDetails("и\u0306 \U0001F1F7\U0001F1FA"),
              "provider=elevenlabs_vivora_v2_realtime postprocess=backend chars=3");
    EXPECT_EQ(finalizationtrace::realtimeCommittedDetails("привет"),
              "provider=elevenlabs_vivora_v2_realtime postprocess=backend chars=6");
}
