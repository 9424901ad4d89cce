// Undo replay: «Вернуть» without audio puts the text of a dictation cancelled during injection back, after the focus
// settled; and the boundary-aware restore both undo flows use: a full injection into the live focused field with the
// insertion planner, under a cancel token a new session can pull.
#include "orvane/session/handlers/UndoHandler.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "concurrency/Sleep.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/session/rules/ManualRecoveryTexts.h"
#include "orvane/session/rules/UndoTranscriptCandidate.h"

#include <chrono>

namespace orvane {
namespace {

// Waited out with sleepForIgnoringCancellation, so a cancel that comes during the pause is only
// seen after the full 120 ms, by the check that follows it.
constexpr concurrency::Duration kUndoReplayFocusSettle = std::chrono::milliseconds(120);
// How long the manual-paste HUD offers the text after a replay failed or met a secure field:
// 17'000 ms, that is 17 s.
constexpr std::int64_t kUndoReplayManualPasteMilliseconds = 17'000;
// Focus inside this application itself: the restore goes to no field of ours.
constexpr std::string_view kUndoRestoreOwnBundlePrefix = "com.varnel.dictation";

// A failed or blocked replay may take the HUD only while it shows the manual paste or nothing; any
// other phase belongs to newer work, and the HUD is left to it.
bool undoReplayMayTakeTheHUD(DictationProgressPhase phase) {
    return phase == DictationProgressPhase::manualPaste || phase == DictationProgressPhase::idle;
}

} // namespace

// Everything the replay needs is read from the recoverable text now, so the task never reads it
// again; false only when there is no text (after dismissing the HUD), true once the replay is
// spawned, whatever its outcome.
bool UndoHandler::replayCancelledText() {
    assertOnMain();
    if (!recoverable_.hasText()) {
        machine().dismissManualPaste();
        return false;
    }
    const std::string text = *recoverable_.text();
    const auto generation = recoverable_.generation();
    const platform::Uuid sessionID = dictation_.id;
    const bool serverFormatted = recoverable_.isServerFormatted();
    // A later press changes this generation even when dictation_.id stays the same, so the task
    // can still tell that it was superseded.
    const auto pressGeneration = press_.dictationPressGeneration;
    recordTrace("undo_cancel_replay_started", sessionID, std::nullopt, manual_recovery_text::countDetails(text));
    machine().dismissManualPaste(); // the banner goes at once
    // Never stored: its only guard is the session and press check after the focus settled.
    static_cast<void>(runtime_.scope().spawn(
        runtime_.main(), runUndoReplay(weakThis(), sessionID, pressGeneration, text, serverFormatted, generation)));
    return true;
}

concurrency::Task<void> UndoHandler::runUndoReplay(std::weak_ptr<UndoHandler> weak, platform::Uuid sessionID,
                                                   std::uint64_t pressGeneration, std::string text,
                                                   bool serverFormatted, std::uint64_t generation) {
    // An early exit before the 120 ms wait; the lock after the wait checks again, since the
    // handler can go during the pause.
    if (weak.expired()) {
        co_return;
    }
    // The toast's click may still hold the focus for a moment. Only a quit cancels the replay: it puts nothing back.
    co_await concurrency::sleepForIgnoringCancellation(kUndoReplayFocusSettle);
    if (concurrency::isCancelled()) {
        co_return;
    }
    // These locals are filled inside the block so that the strong reference to the handler is
    // dropped before any co_await; during the paste the task holds only the weak pointer and the
    // injection service.
    bool boundaryAware = false;
    bool trailingIncomplete = false;
    DictationTextStylePresentation presentation;
    std::shared_ptr<TextInjectionService> injection;
    {
        const auto coordinator = weak.lock();
        if (!coordinator) {
            co_return;
        }
        // Either a new session or a new press since «Вернуть» means the text is no longer this
        // session's to put back, so nothing is injected.
        if (coordinator->dictation_.id != sessionID ||
            coordinator->press_.dictationPressGeneration != pressGeneration) {
            coordinator->recordTrace("undo_cancel_replay_superseded", sessionID, std::nullopt,
                                     manual_recovery_text::kUndoReplaySupersededDetails);
            co_return;
        }
        boundaryAware = undoRestoreBoundaryAwareEnabled(*coordinator->defaults_, coordinator->process_);
        trailingIncomplete = coordinator->recoverable_.trailingWasIncompleteSignal();
        presentation = coordinator->recoverable_.textStylePresentation();
        injection = coordinator->textInjectionService_;
    }
    ReplayPasteOutcome outcome = ReplayPasteOutcome::failed();
    // With boundary-aware restore off and no injection service, the outcome stays failed and
    // finishUndoReplay still reports it.
    if (boundaryAware) {
        outcome = co_await restoreUndoText(weak, std::move(text), sessionID, trailingIncomplete, presentation,
                                           serverFormatted);
    } else if (injection) {
        outcome = co_await injection->replayPaste(std::move(text), std::nullopt);
    }
    // With the handler gone, the outcome is dropped untraced.
    if (const auto coordinator = weak.lock()) {
        coordinator->finishUndoReplay(generation, outcome, sessionID);
    }
}

void UndoHandler::finishUndoReplay(std::uint64_t generation, const ReplayPasteOutcome& outcome,
                                   const platform::Uuid& sessionID) {
    assertOnMain();
    // False once the recoverable text's generation moved on from the one captured at «Вернуть»;
    // then a paste clears nothing and a failure leaves the HUD alone, so newer text is kept.
    const bool ownsState = recoverable_.isOwnedBy(generation);
    const bool mayTakeHUD = ownsState && undoReplayMayTakeTheHUD(published_.progressPhase.get());
    switch (outcome.kind) {
    case ReplayPasteOutcome::Kind::pasted:
        recordTrace("undo_cancel_replay_completed", sessionID, std::nullopt,
                    manual_recovery_text::ownsStateDetails(ownsState));
        // Only the text this replay put back is cleared; a newer text that took its place stays
        // recoverable.
        if (ownsState) {
            recoverable_.clear();
        }
        return;
    case ReplayPasteOutcome::Kind::failed:
        recordTrace("undo_cancel_replay_failed", sessionID, std::nullopt,
                    manual_recovery_text::ownsStateDetails(ownsState));
        // The text stays recoverable, so the toast can copy it.
        if (mayTakeHUD) {
            machine().presentManualPaste(ManualPasteReason::noFieldSelected, kUndoReplayManualPasteMilliseconds);
        }
        return;
    case ReplayPasteOutcome::Kind::blockedSecure:
        recordTrace("undo_cancel_replay_blocked_secure", sessionID, std::nullopt,
                    manual_recovery_text::blockedSecureDetails(outcome.reason, ownsState));
        if (mayTakeHUD) {
            machine().presentManualPaste(ManualPasteReason::replaySecureBlocked, kUndoReplayManualPasteMilliseconds);
        }
        return;
    }
}

// Locks the handler once to build the request; without the handler or an injection service the
// answer is failed and nothing is injected.
concurrency::Task<ReplayPasteOutcome> UndoHandler::restoreUndoText(std::weak_ptr<UndoHandler> weak, std::string text,
                                                                   platform::Uuid sessionID, bool trailingIncomplete,
                                                                   DictationTextStylePresentation presentation,
                                                                   bool serverFormatted) {
    std::shared_ptr<TextInjectionService> injection;
    std::shared_ptr<InjectionCancellationToken> token;
    InjectionRequest request;
    {
        const auto coordinator = weak.lock();
        if (!coordinator || !coordinator->textInjectionService_) {
            co_return ReplayPasteOutcome::failed();
        }
        injection = coordinator->textInjectionService_;
        auto liveTarget = injection->captureFocusedTarget();
        // Focus in this application's own window is treated as no target, so the injection goes to
        // no field of ours.
        if (liveTarget && liveTarget->bundleIdentifier &&
            liveTarget->bundleIdentifier->starts_with(kUndoRestoreOwnBundlePrefix)) {
            liveTarget.reset();
        }
        // The recent shape is looked up after the own-app check, so a dropped target is looked up
        // as none, at the wall time now.
        const auto shape =
            injection->recentInjectionShapeForTarget(liveTarget, coordinator->runtime_.clocks().wallNow());
        // The token lives in inFlight_ for the length of the injection, so a new session can
        // cancel this restore; it is released after inject returns, and only while the handler
        // still exists.
        token = coordinator->inFlight_.issueRestoreToken();
        const std::int64_t startUptimeMillis = coordinator->context_.currentUptimeMillis();
        coordinator->recordTrace("undo_cancel_restore_inject_started", sessionID, std::nullopt,
                                 manual_recovery_text::undoRestoreStartedDetails(liveTarget, text, trailingIncomplete));
        request.text = text;
        request.target = std::move(liveTarget);
        request.serverFormattingAvailable = serverFormatted;
        request.recentInjectionShape = shape;
        // A restore takes no selection probe and no warm-up token: neither was prepared by a press
        // for this text.
        request.selectionProbe = SelectionProbeResult::notAttempted("undo_restore");
        request.trailingWasIncompleteSignal = trailingIncomplete;
        request.textStyle = presentation;
        request.warmStimulusToken = nullptr;
        // The anchor starts at the uptime read just before the request goes out.
        request.anchor = InjectionAnchor::fresh(startUptimeMillis);
        request.cancellationToken = token;
        request.isUndoRestore = true;
        // The planner callback holds only the weak pointer, so its metadata is traced only while
        // the handler lives.
        request.onPlannerMetadata = [weak, sessionID](const DiagnosticFields& metadata) {
            if (const auto owner = weak.lock()) {
                owner->recordTrace("undo_cancel_restore_planner", sessionID, std::nullopt,
                                   manual_recovery_text::kUndoRestorePlannerDetails, metadata);
            }
        };
    }
    const auto result = co_await injection->inject(std::move(request));
    if (const auto coordinator = weak.lock()) {
        coordinator->inFlight_.releaseRestoreToken(token);
    }
    // The injection result is mapped onto the replay outcome kinds (pasted, failed, blocked
    // secure) that finishUndoReplay switches on.
    co_return undoRestoreReplayOutcome(result.outcome);
}

} // namespace orvane
