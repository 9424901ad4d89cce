/*
 * These tests drive `ManualPasteToastModel` on virtual time through its countdown, the extra time
 * for the first toast, the copy confirmation, the failure shake, the undo layout, and its removal
 * and re-entry. The fixture's `show` wires the callbacks to counters, shares one
 * `ManualPasteToastFlags` backed by simulated preferences, and hands over a signal that acts as an
 * external copy trigger. Time moves only when a test advances it or runs until idle, so every
 * timed dismissal happens inside those calls. The flags outlive each toast within a test, which is
 * how first-ever behaviour is checked across two `show` calls.
 */
#include "orvane/hud/ManualPasteToastModel.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class ManualPasteToastModelTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualPasteToastModel> show(ManualPasteToastInputs inputs) {
        ManualPasteToastModel::Callbacks callbacks;
        // The lambda returns `copyAnswer` as it is when the tap happens, so a test can change the
        // answer between taps.
        callbacks.onCopyTap = [this] {
            ++copyTaps;
            return copyAnswer;
        };
        // Each dismissal records its instant, so a test can subtract the show time to get the
        // exact on-screen duration.
        callbacks.onDismiss = [this] {
            ++dismissals;
            dismissedAt = time.now();
        };
        // Emitting this signal takes the toast's action just as `handleAction` does.
        callbacks.externalCopyTrigger = &trigger;
        return ManualPasteToastModel::show({time.main(), flags, toastLogger()}, std::move(inputs),
                                           std::move(callbacks));
    }
    // The fields are the countdown in seconds, persistence, title, subtitle, and whether the undo
    // layout is used.
    static ManualPasteToastInputs copyToast(bool persistent = false) {
        return {10.0, persistent, "Вставка не подтверждена", "Проверьте поле; если текста нет, скопируйте его.", false};
    }
    static ManualPasteToastInputs undoToast(bool persistent = false) {
        return {5.0, persistent, "Диктовка отменена", "Нажмите «Вернуть», чтобы вставить текст.", true};
    }
    platform::Logger toastLogger() { return platform::Logger(log, "com.varnel.dictation", "ManualPasteToast"); }
    void markToastSeenBefore() { flags.markManualPasteToastSeen(); }
    double secondsShown() const { return concurrency::toMilliseconds(*dismissedAt - shownAt) / 1000; }

    concurrency::VirtualTime time;
    platform::sim::SimLog log;
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("channel");
    // The flags persist through the simulated preferences suite, so a mark set by one toast is
    // seen by the next.
    ManualPasteToastFlags flags{defaults, toastLogger()};
    concurrency::Signal<> trigger;
    // `time` is declared above this member, so it already exists when this member is initialised
    // and `shownAt` equals the instant of the first `show`.
    const concurrency::ContinuousInstant shownAt = time.now();
    bool copyAnswer = true;
    int copyTaps = 0;
    int dismissals = 0;
    std::optional<concurrency::ContinuousInstant> dismissedAt;
};

// The flag is unset, so this 10-second toast runs 15 seconds: nothing happens at 14.9 s and it
// closes at 15.0 s. Showing it marks the flag at once, so the second toast gets exactly 10
// seconds.
TEST_F(ManualPasteToastModelTest, TheFirstCountingCopyToastEverGetsFiveSecondsMore) {
    auto first = show(copyToast());
    EXPECT_TRUE(flags.hasSeenManualPasteToast());
    time.advance(14900ms);
    EXPECT_EQ(dismissals, 0);
    time.advance(100ms);
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(first->dismissed());

    const auto secondShownAt = time.now();
    auto second = show(copyToast());
    time.advance(10s);
    EXPECT_EQ(dismissals, 2);
    EXPECT_EQ(*dismissedAt - secondShownAt, 10s);
}

// At 2.5 s of a 10 s countdown, 7.5/10 = 0.75 of the ring remains. The stored target is already 0,
// while `ringProgressAt` computes the live value.
TEST_F(ManualPasteToastModelTest, TheRingEmptiesLinearlyOverTheCountdown) {
    markToastSeenBefore();
    auto toast = show(copyToast());
    ASSERT_TRUE(toast->ringProgressAnimation());
    EXPECT_EQ(toast->ringProgress(), 0.0) << "the target is set at once; the view animates towards it";
    EXPECT_EQ(toast->ringProgressAt(time.now()), 1.0);
    time.advance(2500ms);
    EXPECT_DOUBLE_EQ(toast->ringProgressAt(time.now()), 0.75);
    EXPECT_DOUBLE_EQ(toast->closeButtonAt(time.now()).arcFraction(), 0.75);
    EXPECT_EQ(toast->closeButtonAt(time.now()).buttonSize, 22);
    EXPECT_EQ(toast->closeButtonAt(time.now()).ringLineWidth, 1.2);
}

// A persistent copy toast neither animates nor expires, and it leaves the first-toast flag unset;
// only the close tap ends it.
TEST_F(ManualPasteToastModelTest, APersistentCopyToastWaitsWithAFullRing) {
    auto toast = show(copyToast(true));
    time.advance(1h);
    EXPECT_EQ(dismissals, 0);
    EXPECT_FALSE(toast->ringProgressAnimation());
    EXPECT_EQ(toast->ringProgressAt(time.now()), 1.0);
    EXPECT_FALSE(flags.hasSeenManualPasteToast()) << "only a counting toast marks the first one as seen";
    toast->handleCloseTap();
    EXPECT_EQ(dismissals, 1);
}

// The undo strip ignores persistence and gets no first-toast extension. It runs exactly 5 s, so
// the bar is half full at 2.5 s and empty at 5000 ms, when the dismissal happens.
TEST_F(ManualPasteToastModelTest, TheUndoStripCountsExactlyItsTimeWhateverPersistenceAndTheFirstToastFlag) {
    auto toast = show(undoToast(true));
    EXPECT_TRUE(toast->isUndoLayout());
    EXPECT_FALSE(flags.hasSeenManualPasteToast());
    time.advance(2500ms);
    EXPECT_DOUBLE_EQ(toast->countdownBarFractionAt(time.now()), 0.5);
    time.advance(2499ms);
    EXPECT_EQ(dismissals, 0);
    time.advance(1ms);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(toast->countdownBarFractionAt(time.now()), 0.0);
}

// The confirmation flag is unset, so the first successful copy marks it, turns the row into a
// disabled "Скопировано" with a checkmark, and dismisses 700 ms later.
TEST_F(ManualPasteToastModelTest, TheFirstSuccessfulCopyConfirmsForSevenTenthsThenCloses) {
    markToastSeenBefore();
    auto toast = show(copyToast());
    time.advance(1s);
    toast->handleAction();
    EXPECT_EQ(copyTaps, 1);
    EXPECT_TRUE(toast->copied());
    EXPECT_TRUE(toast->copyClicked());
    EXPECT_TRUE(flags.hasSeenCopyConfirmation());
    EXPECT_EQ(toast->actionRow().title(), "Скопировано");
    EXPECT_EQ(toast->actionRow().symbolName(), "checkmark");
    EXPECT_FALSE(toast->actionRow().isEnabled());
    time.advance(699ms);
    EXPECT_EQ(dismissals, 0);
    time.advance(1ms);
    EXPECT_EQ(dismissals, 1);

    // Every later successful copy closes at once, without the confirmation.
    auto later = show(copyToast());
    later->handleAction();
    EXPECT_FALSE(later->copied());
    // A later copy closes without the confirmed state, but only once the main queue runs.
    time.runUntilIdle();
    EXPECT_EQ(dismissals, 2);
}

// Each failed copy increases `shakeNonce` and starts a 300 ms linear shake that ends at zero
// offset. The toast stays open, so the tap can be retried.
TEST_F(ManualPasteToastModelTest, AFailedCopyShakesAndChangesNothingElse) {
    markToastSeenBefore();
    copyAnswer = false;
    auto toast = show(copyToast());
    toast->handleAction();
    EXPECT_EQ(toast->shakeNonce(), 1.0);
    ASSERT_TRUE(toast->shakeAnimation());
    EXPECT_EQ(toast->shakeAnimation()->duration, 300ms);
    EXPECT_EQ(toast->shakeAnimation()->curve, HUDTimingCurve::linear);
    EXPECT_FALSE(toast->copyClicked());
    EXPECT_FALSE(toast->copied());
    EXPECT_EQ(toast->shakeEffectAt(time.now()).offset().x, 0.0);
    time.advance(25ms); // a twelfth of the shake: the first swing's peak
    EXPECT_NEAR(toast->shakeEffectAt(time.now()).offset().x, 5.0 * 11 / 12, 1e-6);
    time.advance(275ms);
    EXPECT_NEAR(toast->shakeEffectAt(time.now()).offset().x, 0.0, 1e-9);

    toast->handleAction();
    EXPECT_EQ(copyTaps, 2) << "the user can try again";
    EXPECT_EQ(toast->shakeNonce(), 2.0);
    copyAnswer = true;
    // The third tap succeeds. The confirmation flag is still unset, so the close comes 700 ms
    // later; after 10 s there is exactly one dismissal.
    toast->handleAction();
    EXPECT_EQ(copyTaps, 3);
    time.advance(10s);
    EXPECT_EQ(dismissals, 1);
}

// Both flags are marked before the toast is shown. After the first action, further taps and
// trigger emissions are ignored. The undo toast's action also goes through `onCopyTap`, once.
TEST_F(ManualPasteToastModelTest, TheActionIsTakenAtMostOnce) {
    markToastSeenBefore();
    flags.markCopyConfirmationSeen();
    auto copy = show(copyToast());
    copy->handleAction();
    copy->handleAction();
    trigger.emit();
    EXPECT_EQ(copyTaps, 1);

    auto undo = show(undoToast());
    undo->handleAction();
    trigger.emit();
    undo->handleAction();
    EXPECT_EQ(copyTaps, 2);
}

// An undo toast's action calls `onCopyTap` but ignores its answer: no shake and no dismissal, even
// after an hour.
TEST_F(ManualPasteToastModelTest, AfterTheUndoActionTheBarRunsOutAndNothingHappens) {
    copyAnswer = false; // its answer is ignored
    auto toast = show(undoToast());
    trigger.emit();
    EXPECT_EQ(copyTaps, 1);
    EXPECT_TRUE(toast->copyClicked());
    EXPECT_EQ(toast->shakeNonce(), 0.0);
    time.advance(1h);
    EXPECT_EQ(dismissals, 0) << "the owner takes the toast away";
}

// Once the countdown has dismissed the toast, the close button's tap handler adds no second
// dismissal.
TEST_F(ManualPasteToastModelTest, TheCloseRingAfterExpiryDoesNothing) {
    markToastSeenBefore();
    auto toast = show(copyToast());
    time.advance(10s);
    EXPECT_EQ(dismissals, 1);
    toast->closeButtonAt(time.now()).onTap();
    EXPECT_EQ(dismissals, 1);
}

// A copy at 9.9 s with the confirmation unseen holds the toast past its 10 s end. It closes 700 ms
// after the copy, at 10.6 s.
TEST_F(ManualPasteToastModelTest, ACopyJustBeforeTheEndClosesThroughTheFollowUp) {
    markToastSeenBefore();
    auto toast = show(copyToast());
    time.advance(9900ms);
    toast->handleAction();
    time.advance(100ms);
    EXPECT_EQ(dismissals, 0) << "the countdown's end sees the copy";
    time.advance(600ms);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(*dismissedAt - shownAt, 10600ms);
}

// After `remove`, the trigger, the close tap and pending timers all reach no callback.
TEST_F(ManualPasteToastModelTest, ARemovedToastCallsNothing) {
    markToastSeenBefore();
    auto toast = show(copyToast());
    toast->remove();
    trigger.emit();
    toast->handleCloseTap();
    time.advance(1h);
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(copyTaps, 0);
}

// Row hover and clicks take effect one main-queue turn later, not during the row's own event. Once
// the copy is confirmed, the row shows no highlight and ignores clicks, yet each mouse-down is
// still logged.
TEST_F(ManualPasteToastModelTest, TheRowReportsHoverAndClicksOneMainTurnLater) {
    markToastSeenBefore();
    auto toast = show(copyToast());
    toast->actionRow().mouseEntered();
    EXPECT_FALSE(toast->actionHovered()) << "not inside the row's own event handling";
    time.runUntilIdle();
    EXPECT_TRUE(toast->actionHovered());
    EXPECT_EQ(toast->actionRow().highlight(), HUDColor::white(0.06));
    toast->actionRow().mouseDown({150, 20}, false);
    EXPECT_EQ(copyTaps, 0);
    time.runUntilIdle();
    EXPECT_EQ(copyTaps, 1);
    // Confirmed: the row takes no more clicks and shows no highlight.
    toast->actionRow().mouseEntered();
    time.runUntilIdle();
    EXPECT_EQ(toast->actionRow().highlight(), HUDColor::clear());
    toast->actionRow().mouseDown({150, 20}, true);
    time.runUntilIdle();
    EXPECT_EQ(copyTaps, 1);
    EXPECT_EQ(log.count("ToastActionRow mouseDown"), 2u);
}

// The pill's fill rises from 0.12 to 0.2 white under the pointer; the close ring's hover disc is
// 0.14 white.
TEST_F(ManualPasteToastModelTest, TheUndoPillAndCloseRingLightUpUnderThePointer) {
    auto toast = show(undoToast());
    EXPECT_EQ(toast->undoPillFill(), HUDColor::white(0.12));
    toast->setActionHovered(true);
    EXPECT_EQ(toast->undoPillFill(), HUDColor::white(0.2));
    toast->setCloseHovered(true);
    EXPECT_EQ(toast->closeButtonAt(time.now()).hoverDiscColor(), HUDColor::white(0.14));
}

// The owner removes the toast and drops its only reference from inside `onDismiss`, while
// `handleCloseTap` is still on the stack. The expired weak pointer shows nothing else kept the
// model alive, and the following hour adds no dismissal.
TEST_F(ManualPasteToastModelTest, AnOwnerMayTakeTheToastAwayFromInsideItsDismissal) {
    markToastSeenBefore();
    std::shared_ptr<ManualPasteToastModel> toast;
    ManualPasteToastModel::Callbacks callbacks;
    callbacks.onDismiss = [&] {
        ++dismissals;
        toast->remove();
        toast.reset(); // the owner drops its only reference while the toast is still in its own call
    };
    toast = ManualPasteToastModel::show({time.main(), flags, toastLogger()}, copyToast(), std::move(callbacks));
    std::weak_ptr<ManualPasteToastModel> weak = toast;
    toast->handleCloseTap();
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(weak.expired());
    time.advance(1h);
    EXPECT_EQ(dismissals, 1);
}

// Switching inputs at 8 s cancels the copy countdown, which would have ended at 10 s. The new 5 s
// undo countdown starts at the switch, so the dismissal lands at 13 s.
TEST_F(ManualPasteToastModelTest, SwitchingTheLayoutEndsTheOldCountdownAndStartsTheNew) {
    markToastSeenBefore();
    auto toast = show(copyToast());
    time.advance(8s);
    toast->setInputs(undoToast());
    time.advance(2s);
    EXPECT_EQ(dismissals, 0) << "the copy card's countdown went with its layout";
    time.advance(3s);
    EXPECT_EQ(dismissals, 1);
}

} // namespace
} // namespace orvane
