// Taking an undelivered text by hand: the manual-paste replay and copy, and «Вернуть» of a cancelled text. A replay
// owns the recoverable text only while nothing changed it since it started.
#include "tests/orvane/session/support/SessionUndoFixture.h"

#include "orvane/injection/targeting/InjectionFlags.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane {
namespace {

using testsupport::SessionUndoAccess;
using namespace std::chrono_literals;
using RecoveryPhase = DictationProgressPhase;

// The helpers set the coordinator's recoverable text and published HUD state directly, the same
// state a failed delivery or an injection-time cancel leaves, so each test starts at manual paste
// without running a dictation.
class DictationSessionCoordinatorManualRecoveryTest : public testsupport::SessionUndoFixture {
protected:
    // The text waits for manual paste, as a delivery that could not place it leaves it.
    void keepRecoverable(const std::string& text, std::optional<FocusedElementCapture> target = std::nullopt) {
        // keep stores the text with an optional focus target. The reason and phase set next make
        // the HUD show it as a plain manual-paste prompt.
        SessionUndoAccess::recoverable(*coordinator).keep(text, std::move(target));
        coordinator->published().manualPasteReason = ManualPasteReason::noFieldSelected;
        coordinator->published().progressPhase = RecoveryPhase::manualPaste;
    }
    // «Вернуть» of a dictation cancelled during injection: the banner with its text.
    void offerCancelledText(const std::string& text, bool trailingIncomplete = false) {
        // keepForUndo also records whether the trailing part was incomplete, which the restore
        // request later reports as trailingWasIncompleteSignal. The cancelledUndo reason makes the
        // HUD show the «Вернуть» banner.
        SessionUndoAccess::recoverable(*coordinator).keepForUndo(text, trailingIncomplete, {});
        coordinator->published().manualPasteReason = ManualPasteReason::cancelledUndo;
        coordinator->published().progressPhase = RecoveryPhase::manualPaste;
    }
    // The replay's paste and its pause afterwards.
    void finishReplays() {
        // Draining the queued work runs the paste, and the 2 s advance covers the pause after it,
        // so the replay's completed or failed trace exists by the time the test checks.
        time.runUntilIdle();
        time.advance(2s);
    }
    // nullopt means a replay or copy took the text.
    std::optional<std::string> recoverableText() { return coordinator->published().lastRecoverableTranscript.get(); }
    // Requests the injection pipeline received, filled only by tests that install a respond
    // callback.
    std::vector<InjectionRequest> restores;
};

TEST_F(DictationSessionCoordinatorManualRecoveryTest, AReplayPastesIntoTheFrontmostApplicationAndTakesTheText) {
    makeUndoCoordinator();
    keepRecoverable("Встреча в полдень");
    // The replay pastes into the frontmost application, and on completion it clears the text and
    // returns the HUD to idle.
    coordinator->startManualPasteReplay();
    EXPECT_TRUE(lastTraceEvent("manual_paste_replay_started"));
    finishReplays();

    EXPECT_EQ(pastedText(), "Встреча в полдень");
    EXPECT_TRUE(lastTraceEvent("manual_paste_replay_completed"));
    EXPECT_EQ(recoverableText(), std::nullopt);
    EXPECT_EQ(undoPhase(), RecoveryPhase::idle);
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest, AReplayWhoseTextChangedMeanwhileLeavesTextAndHUDAlone) {
    makeUndoCoordinator();
    keepRecoverable("старый текст");
    coordinator->startManualPasteReplay();
    keepRecoverable("новый текст"); // a newer dictation left its own text while the paste went out
    finishReplays();

    EXPECT_TRUE(lastTraceEvent("manual_paste_replay_completed"));
    EXPECT_EQ(recoverableText(), "новый текст");
    // Because the text changed after the replay began, the replay no longer owns it. Completion is
    // still traced, but the newer text and its manual-paste HUD stay.
    EXPECT_EQ(undoPhase(), RecoveryPhase::manualPaste);
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest, AFailedReplayDismissesTheHUDButKeepsTheText) {
    makeUndoCoordinator();
    keepRecoverable("не вставилось");
    // Refusing Command-V makes the paste fail. The HUD is dismissed but the text is kept for
    // another attempt.
    injectionDelivery().refuseCommandV = true;
    coordinator->startManualPasteReplay();
    finishReplays();
    EXPECT_TRUE(lastTraceEvent("manual_paste_replay_failed"));
    EXPECT_EQ(recoverableText(), "не вставилось");
    EXPECT_EQ(undoPhase(), RecoveryPhase::idle);
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest,
       AReplayIntoSecureInputShowsTheRefusalOnlyOverManualPasteOrNothing) {
    makeUndoCoordinator();
    // Secure event input refuses the replay before anything is pasted. The refusal shows over
    // manual paste until 17'000 ms, still up at 16'999 ms, and the text survives it.
    desktop.keyboard().setSecureEventInput(true);
    keepRecoverable("секрет");
    coordinator->startManualPasteReplay();
    time.runUntilIdle(); // refused before anything is pasted
    EXPECT_TRUE(lastTraceEvent("manual_paste_replay_blocked_secure"));
    EXPECT_EQ(undoPhase(), RecoveryPhase::manualPaste);
    EXPECT_EQ(coordinator->published().manualPasteReason.get(), ManualPasteReason::replaySecureBlocked);
    time.advance(16'999ms);
    EXPECT_EQ(undoPhase(), RecoveryPhase::manualPaste);
    time.advance(1ms);
    EXPECT_EQ(undoPhase(), RecoveryPhase::idle);
    EXPECT_EQ(recoverableText(), "секрет");

    // A new recording is under way: the HUD stays with it.
    keepRecoverable("секрет");
    coordinator->startManualPasteReplay();
    // The phase is switched to recording after the replay starts, to check that the refusal does
    // not take the HUD over from a recording in progress.
    coordinator->published().progressPhase = RecoveryPhase::recording;
    finishReplays();
    EXPECT_EQ(undoPhase(), RecoveryPhase::recording);
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest, ReplayingOrCopyingNothingOnlyDismissesTheHUD) {
    makeUndoCoordinator();
    // There is no recoverable text here, so the replay only dismisses the HUD, and copy and
    // cancelled-text replay both return false.
    coordinator->published().progressPhase = RecoveryPhase::manualPaste;
    coordinator->startManualPasteReplay();
    EXPECT_EQ(undoPhase(), RecoveryPhase::idle);
    EXPECT_FALSE(lastTraceEvent("manual_paste_replay_started"));
    EXPECT_FALSE(coordinator->copyManualPasteText());
    EXPECT_FALSE(coordinator->replayCancelledText());
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest, ACopyPutsTheMarkedTextOnTheClipboardAndTakesIt) {
    makeUndoCoordinator();
    keepRecoverable("Скопируй меня");
    // The copy writes exactly one pasteboard item marked transient and concealed, clears the text,
    // and leaves manual paste up for the confirming toast.
    ASSERT_TRUE(coordinator->copyManualPasteText());
    EXPECT_EQ(desktop.pasteboard().contentsString(), "Скопируй меня");
    const auto& items = desktop.pasteboard().contents();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].dataForType(platform::pasteboard_type::transient)) << "clipboard managers skip it";
    EXPECT_TRUE(items[0].dataForType(platform::pasteboard_type::concealed));
    EXPECT_TRUE(lastTraceEvent("manual_paste_copy_to_clipboard"));
    EXPECT_EQ(recoverableText(), std::nullopt);
    EXPECT_EQ(undoPhase(), RecoveryPhase::manualPaste) << "the toast confirms and closes itself";
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest, ACopyKeepsTheTextWhileAResultWaitsForHistoryOrWhenItFails) {
    makeUndoCoordinator();
    keepRecoverable("Ещё не сохранено");
    PendingHistoryPayload pending;
    pending.requestID = SessionUndoAccess::activeSessionID(*coordinator);
    pending.transcript = "Ещё не сохранено";
    // While a ready result still waits for history, a copy leaves the text in place.
    SessionUndoAccess::readyResults(*coordinator).hold(pending);
    ASSERT_TRUE(coordinator->copyManualPasteText());
    EXPECT_EQ(recoverableText(), "Ещё не сохранено") << "it can be copied again";

    SessionUndoAccess::readyResults(*coordinator).forget();
    // With that result forgotten, a single refused pasteboard write makes the copy return false,
    // and the text is kept.
    desktop.pasteboard().refuseWrites(1);
    EXPECT_FALSE(coordinator->copyManualPasteText());
    EXPECT_EQ(recoverableText(), "Ещё не сохранено");
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest, TheCancelledTextGoesBackAfterTheFocusSettled) {
    makeUndoCoordinator();
    // The stub records each restore request and reports an accessibility injection, so the test
    // can inspect exactly what the replay sent.
    injectionPipeline().respond = [this](const InjectionRequest& request, const InjectionRunBoxes&) {
        restores.push_back(request);
        return TextInjectionResult(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected, "ok", "");
    };
    offerCancelledText("Отменённый текст", true);
    const platform::Uuid session = SessionUndoAccess::activeSessionID(*coordinator);
    ASSERT_TRUE(coordinator->replayCancelledText());
    EXPECT_EQ(undoPhase(), RecoveryPhase::idle) << "the banner goes at once";
    // The banner closes at once, but the restore waits 120 ms for the focus to settle: nothing is
    // sent at 119 ms, and one request goes out after the last millisecond.
    time.advance(119ms);
    EXPECT_TRUE(restores.empty()) << "the focus settles first";
    time.advance(1ms);
    time.runUntilIdle();

    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].text, "Отменённый текст");
    EXPECT_TRUE(restores[0].trailingWasIncompleteSignal);
    // The request is marked as an undo restore and carries the trailing-incomplete flag given to
    // keepForUndo.
    EXPECT_TRUE(restores[0].isUndoRestore);
    // All three replay traces carry the cancelled session's id in its upper-case string form.
    for (const auto* event :
         {"undo_cancel_replay_started", "undo_cancel_restore_inject_started", "undo_cancel_replay_completed"}) {
        ASSERT_TRUE(lastTraceEvent(event)) << event;
        EXPECT_EQ(lastTraceEvent(event)->sessionID, session.upperString()) << event;
    }
    EXPECT_EQ(recoverableText(), std::nullopt);
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest, APressDuringTheFocusSettleSupersedesTheReplay) {
    makeUndoCoordinator();
    offerCancelledText("Отменённый текст");
    ASSERT_TRUE(coordinator->replayCancelledText());
    // Bumping the press generation during the settle, as a new press would, makes the replay trace
    // superseded once the 200 ms pass. It skips the restore and leaves the text.
    ++SessionUndoAccess::pressGeneration(*coordinator);
    time.advance(200ms);
    EXPECT_TRUE(lastTraceEvent("undo_cancel_replay_superseded"));
    EXPECT_FALSE(lastTraceEvent("undo_cancel_restore_inject_started"));
    EXPECT_EQ(recoverableText(), "Отменённый текст");
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest, AFailedCancelledReplayOffersTheTextForManualPasteWhileItOwnsIt) {
    makeUndoCoordinator();
    // With the boundary-aware undo-restore flag off and Command-V refused, the restore fails.
    // While the replay still owns the text, the failure falls back to manual paste with
    // noFieldSelected.
    ASSERT_TRUE(
        defaults().set(std::string(injection_flag_key::undoRestoreBoundaryAware), platform::PropertyValue(false)));
    injectionDelivery().refuseCommandV = true;
    offerCancelledText("Не вышло");
    ASSERT_TRUE(coordinator->replayCancelledText());
    finishReplays();
    EXPECT_TRUE(lastTraceEvent("undo_cancel_replay_failed"));
    EXPECT_EQ(undoPhase(), RecoveryPhase::manualPaste);
    EXPECT_EQ(coordinator->published().manualPasteReason.get(), ManualPasteReason::noFieldSelected);
    EXPECT_EQ(recoverableText(), "Не вышло") << "the toast can copy it";

    // Another flow changed the text meanwhile: the failure traces and leaves the HUD alone.
    coordinator->published().progressPhase = RecoveryPhase::idle;
    offerCancelledText("Первый");
    ASSERT_TRUE(coordinator->replayCancelledText());
    // The text is replaced after the replay starts, so the replay no longer owns it and its
    // failure only traces: the HUD stays idle and the newer text stays.
    keepRecoverable("Второй");
    coordinator->published().progressPhase = RecoveryPhase::idle;
    finishReplays();
    EXPECT_EQ(undoPhase(), RecoveryPhase::idle);
    EXPECT_EQ(recoverableText(), "Второй");
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest, WithThisApplicationFocusedTheRestoreHasNoLiveField) {
    makeUndoCoordinator();
    // The stub answers clipboardReady. With this application's own process frontmost, the restore
    // request carries no target field, and the replay counts as failed.
    injectionPipeline().respond = [this](const InjectionRequest& request, const InjectionRunBoxes&) {
        restores.push_back(request);
        return TextInjectionResult(TextInjectionMethod::clipboardReady, TextInjectionOutcome::clipboardReady, "", "");
    };
    desktop.workspace().bringToFront(desktop.ownPid());
    offerCancelledText("Себе не вставлять");
    ASSERT_TRUE(coordinator->replayCancelledText());
    finishReplays();
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_FALSE(restores[0].target);
    EXPECT_TRUE(lastTraceEvent("undo_cancel_replay_failed"));
}

TEST_F(DictationSessionCoordinatorManualRecoveryTest, ANewSessionPullsTheRestoreInFlight) {
    makeUndoCoordinator();
    std::shared_ptr<InjectionCancellationToken> seen;
    // The stub clears the ground for a session mid-injection. Afterwards the request's
    // cancellation token must be cancelled and the handler's in-flight restore token released.
    injectionPipeline().respond = [&](const InjectionRequest& request, const InjectionRunBoxes&) {
        seen = request.cancellationToken;
        SessionUndoAccess::clearGroundForSession(*coordinator); // the user pressed while it went in
        return TextInjectionResult(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected, "ok", "");
    };
    offerCancelledText("Прервать");
    ASSERT_TRUE(coordinator->replayCancelledText());
    finishReplays();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->isCancelled);
    EXPECT_EQ(coordinator->handlers().undo.inFlight().restoreToken(), nullptr);
}

} // namespace
} // namespace orvane
