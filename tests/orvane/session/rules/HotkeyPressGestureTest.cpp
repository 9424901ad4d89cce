/*
 * Checks how a hotkey press is classified from the activation mode, current uptime, double-tap
 * anchor, any session being brought up, and the recording lock. A locked, recording session yields
 * lockOff in either mode. In tap-toggle mode, a press shortly after the anchor yields quickCancel,
 * which outranks a stop request for a session being brought up. Anything else is accepted. Each
 * result carries the numbers its kind needs, such as the quick-cancel interval or the lock hold
 * time.
 */
#include "orvane/session/rules/HotkeyPressGesture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Fixed session identifier, used to check that the bring-up stop result hands back the same
// session it was given.
const platform::Uuid kPressGestureBringUpSession = *platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// Sets only mode, uptime and anchor, leaving the bring-up session and lock fields at their
// defaults; tests that need them set them afterwards.
HotkeyPressGesture::Input pressGestureInput(RecordingActivationMode mode, double now, std::optional<double> anchor) {
    HotkeyPressGesture::Input input;
    input.mode = mode;
    input.nowUptime = now;
    input.doubleTapAnchorPressUptime = anchor;
    return input;
}

TEST(HotkeyPressGesture, QuickSecondTapCancelsOnlyInsideTheTapToggleWindow) {
    struct Case {
        const char* name;
        RecordingActivationMode mode;
        double now;
        std::optional<double> anchor;
        HotkeyPressGesture::Kind kind;
    };
    // In tap-toggle mode, the quick-cancel window includes the anchor instant and 0.30 s after it,
    // but not 0.45 s. A press before the anchor, a missing anchor or hold-to-talk mode is
    // accepted.
    const Case cases[] = {
        {"0.30 s after the first tap", RecordingActivationMode::tapToggle, 50.30, 50.0,
         HotkeyPressGesture::Kind::quickCancel},
        {"at the anchor instant", RecordingActivationMode::tapToggle, 50.0, 50.0,
         HotkeyPressGesture::Kind::quickCancel},
        {"0.45 s is outside", RecordingActivationMode::tapToggle, 50.45, 50.0, HotkeyPressGesture::Kind::accepted},
        {"anchor in the future", RecordingActivationMode::tapToggle, 49.9, 50.0, HotkeyPressGesture::Kind::accepted},
        {"no anchor", RecordingActivationMode::tapToggle, 50.1, std::nullopt, HotkeyPressGesture::Kind::accepted},
        {"hold-to-talk never quick-cancels", RecordingActivationMode::holdToTalk, 50.1, 50.0,
         HotkeyPressGesture::Kind::accepted},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(HotkeyPressGesture::classify(pressGestureInput(testCase.mode, testCase.now, testCase.anchor)).kind,
                  testCase.kind);
    }
    const auto quick = HotkeyPressGesture::classify(pressGestureInput(RecordingActivationMode::tapToggle, 50.25, 50.0));
    // The interval is reported in milliseconds: 50.25 minus 50.0 is 0.25 s, or 250 ms.
    EXPECT_DOUBLE_EQ(quick.quickCancelIntervalMilliseconds, 250.0);
}

TEST(HotkeyPressGesture, ATapDuringABringUpAsksThatSessionToStop) {
    // One second after the anchor is outside the quick window, so the bring-up session decides the
    // kind.
    auto input = pressGestureInput(RecordingActivationMode::tapToggle, 60.0, 59.0);
    input.bringUpSessionID = kPressGestureBringUpSession;
    const auto gesture = HotkeyPressGesture::classify(input);
    EXPECT_EQ(gesture.kind, HotkeyPressGesture::Kind::stopRequestedDuringBringUp);
    EXPECT_EQ(gesture.bringUpSessionID, kPressGestureBringUpSession);

    // The same bring-up in hold-to-talk mode gives an ordinary accepted press.
    input.mode = RecordingActivationMode::holdToTalk;
    EXPECT_EQ(HotkeyPressGesture::classify(input).kind, HotkeyPressGesture::Kind::accepted);
}

TEST(HotkeyPressGesture, TheQuickTapWinsOverTheBringUpStop) {
    // 0.1 s after the anchor falls inside the quick window, which is checked before the bring-up
    // session.
    auto input = pressGestureInput(RecordingActivationMode::tapToggle, 60.1, 60.0);
    input.bringUpSessionID = kPressGestureBringUpSession;
    EXPECT_EQ(HotkeyPressGesture::classify(input).kind, HotkeyPressGesture::Kind::quickCancel);
}

TEST(HotkeyPressGesture, ALatchedRecordingIsUnlockedInEitherMode) {
    for (const auto mode : {RecordingActivationMode::tapToggle, RecordingActivationMode::holdToTalk}) {
        auto input = pressGestureInput(mode, 70.0, 62.5);
        input.isRecordingLocked = true;
        input.stateIsRecording = true;
        const auto gesture = HotkeyPressGesture::classify(input);
        EXPECT_EQ(gesture.kind, HotkeyPressGesture::Kind::lockOff);
        // The hold time is now minus anchor: 70.0 - 62.5 = 7.5 s.
        EXPECT_DOUBLE_EQ(gesture.lockHoldSeconds, 7.5);
    }
}

TEST(HotkeyPressGesture, LockHoldIsZeroWithoutAnAnchorAndNeverNegative) {
    auto input = pressGestureInput(RecordingActivationMode::holdToTalk, 70.0, std::nullopt);
    input.isRecordingLocked = true;
    input.stateIsRecording = true;
    EXPECT_DOUBLE_EQ(HotkeyPressGesture::classify(input).lockHoldSeconds, 0.0);
    // An anchor one second in the future would give -1 s, which is clamped to 0.
    input.doubleTapAnchorPressUptime = 71.0;
    EXPECT_DOUBLE_EQ(HotkeyPressGesture::classify(input).lockHoldSeconds, 0.0);
}

TEST(HotkeyPressGesture, ALatchOutsideRecordingIsAnOrdinaryPress) {
    // Locked but not recording, with the anchor 10 s back, matches no rule, so the press is
    // accepted.
    auto input = pressGestureInput(RecordingActivationMode::tapToggle, 70.0, 60.0);
    input.isRecordingLocked = true;
    input.stateIsRecording = false;
    EXPECT_EQ(HotkeyPressGesture::classify(input).kind, HotkeyPressGesture::Kind::accepted);
}

} // namespace
} // namespace orvane
