// Undo transcription: «Вернуть» with audio held. The held clip is transcribed as an undo session of its own and the
// text delivered into the field focused now. Every step after a suspension first checks that the undo is still
// current (its session and the press generation it began under); a new press or session makes it stale, and a stale
// undo only traces its supersession.
#include "orvane/session/handlers/UndoHandler.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/UndoTranscriptionRun.h"
#include "orvane/session/rules/ManualRecoveryTexts.h"
#include "orvane/session/rules/UndoTranscriptCandidate.h"
#include "orvane/transcription/TranscriptionManager.h"

namespace orvane {
namespace {

// Toast time for reshowing the «Вернуть» offer after an empty result or an error, when the held
// clip remains for another try; the longer time at the next line is used by
// offerUndoTranscriptByHand when text exists but could not be inserted.
constexpr std::int64_t kUndoTranscriptionBannerMilliseconds = 5'500;
constexpr std::int64_t kUndoTranscriptionManualPasteMilliseconds = 17'000;
// Published as the injection result when the backend suppressed the clip as silence; the next
// constant is the reason used when the response carries no suppressionReason.
constexpr std::string_view kUndoSuppressedInjectionResult = "Backend rejected result; no text retained.";
constexpr std::string_view kUndoUnspecifiedSuppressionReason = "unspecified";

// Turns a captured failure into trace text: what() for a std::exception, a fixed phrase for
// anything else. It is reached only through handleUndoTranscriptionError, which
// runUndoTranscription calls only after `failure` was tested non-null.
std::string undoErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

// Starts the undo on the main thread and returns at once; the work goes on in
// runUndoTranscription. It answers true on every path, so the caller cannot tell a started undo
// from an ignored press.
bool UndoHandler::transcribeHeldUndoAudio() {
    assertOnMain();
    const auto& held = holds_.held();
    // At most one undo transcription at a time: a press while inFlight_ is transcribing is
    // swallowed rather than queued.
    if (!held || inFlight_.isTranscribing()) {
        return true; // nothing held, or a second «Вернуть» while the first one transcribes
    }
    // The toast that offered «Вернуть» has put the phase into manualPaste; it is cleared so the
    // transcribing phase set below replaces it, and a pending timed reset is cancelled first so it
    // cannot fire mid-transcription.
    machine().cancelProgressReset();
    if (published_.progressPhase.get() == DictationProgressPhase::manualPaste) {
        published_.progressPhase = DictationProgressPhase::idle;
    }
    // Everything the task needs is fixed now: the held audio is copied out of holds_ by value, and
    // pressGeneration is captured so that any later press makes isUndoCurrent false.
    UndoTranscriptionRun run{.undoID = makeUuid_(),
                             .pressGeneration = press_.dictationPressGeneration,
                             .held = *held,
                             .insertionSnapshot = std::nullopt,
                             .writeLease = historyStore_.currentWriteLease(),
                             .cloudDeadline = std::nullopt};
    // Making the undo the current dictation is what isUndoCurrent compares against; a new session
    // overwriting dictation_.id makes this run stale.
    dictation_.id = run.undoID;
    inFlight_.beginTranscription(run.undoID);
    published_.progressPhase = DictationProgressPhase::transcribing;
    dictation_.textProcessingMode = run.held.textProcessingMode;
    dictation_.textStylePreferences = run.held.textStylePreferences;
    dictation_.transcriptionModel = run.held.transcriptionModel;
    // The insertion snapshot is taken only for the tavrin model and only when an injection service
    // exists; otherwise the request goes out without one.
    if (run.held.transcriptionModel == TranscriptionModel::tavrin && textInjectionService_) {
        run.insertionSnapshot = textInjectionService_->captureInsertionSnapshot(run.held.textStylePreferences);
    }
    // The cloud deadline is measured from the moment «Вернуть» was pressed, not from when the
    // request is sent.
    if (transcriptionManager_) {
        run.cloudDeadline = transcriptionManager_->cloudDictationDeadline(run.held.transcriptionModel,
                                                                          runtime_.clocks().continuousNow());
    }
    recordTrace("undo_cancel_transcribe_started", run.held.sessionID, std::nullopt,
                manual_recovery_text::undoTranscribeStartedDetails(run.held.captureResult.samples.size(),
                                                                   run.held.captureResult.duration));
    // The id is copied before `run` is moved into the coroutine, so adoptTask never reads a
    // moved-from run whatever the argument evaluation order.
    const platform::Uuid undoID = run.undoID;
    inFlight_.adoptTask(undoID,
                        runtime_.scope().spawn(runtime_.main(), runUndoTranscription(weakThis(), std::move(run))));
    return true;
}

// The undo's coroutine: request, claim, take, deliver, apply, finish. It holds the handler only
// weakly; each resumption re-locks it and ends silently if it is gone. `run` lives by value in the
// coroutine frame.
concurrency::Task<void> UndoHandler::runUndoTranscription(std::weak_ptr<UndoHandler> weak, UndoTranscriptionRun run) {
    std::optional<TranscriptionResponse> response;
    std::exception_ptr failure;
    try {
        // The request is created under a short lock, but awaited after the lock's scope ends, so
        // no strong reference is held across the suspension.
        std::optional<concurrency::Task<TranscriptionResponse>> request;
        if (const auto coordinator = weak.lock()) {
            request.emplace(coordinator->requestUndoTranscription(run));
        } else {
            co_return;
        }
        response = co_await std::move(*request);
        // A cancellation that arrived during the await is thrown here and caught like a request
        // failure; the isCancelled check below tells the two apart.
        concurrency::throwIfCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    auto coordinator = weak.lock();
    if (!coordinator) {
        co_return;
    }
    // Cancellation is tested before `failure` so that a cancel-induced throw neither traces an
    // error nor reshows the banner.
    if (concurrency::isCancelled()) {
        // A new session or a quit took the undo away: it ends without a word, the held audio stays where it is.
        coordinator->endCancelledUndoTranscription(run);
        co_return;
    }
    if (failure) {
        coordinator->handleUndoTranscriptionError(run, failure);
        coordinator->finishUndoTranscriptionTask(run);
        co_return;
    }
    // The candidate is built from the response before claiming, because its text and
    // serverFormatted flag are needed after the strong reference is dropped.
    const auto candidate = UndoTranscriptCandidate::of(*response);
    // The claim happens whether or not the run is still current; a stale run only traces its
    // supersession and finishes.
    if (!coordinator->claimUndoTranscriptionResult(run)) {
        coordinator->recordTrace("undo_cancel_transcribe_superseded", run.undoID, std::nullopt, "");
        coordinator->finishUndoTranscriptionTask(run);
        co_return;
    }
    // False when silence was suppressed or the text is empty; those branches have already updated
    // the UI, so the task only finishes.
    if (!coordinator->takeUndoTranscriptionResult(run, *response, candidate)) {
        coordinator->finishUndoTranscriptionTask(run);
        co_return;
    }
    // The strong reference is dropped before delivery; deliverUndoTranscript re-locks on its own
    // for a moment.
    coordinator.reset(); // not held while the text is delivered

    std::optional<ReplayPasteOutcome> outcome;
    try {
        // A cancel between the claim and delivery skips delivery entirely.
        concurrency::throwIfCancelled();
        // `response` is engaged here, because a failure of the request returned earlier.
        outcome =
            co_await deliverUndoTranscript(weak, candidate.text, run.undoID, response->trailingWasIncompleteSignal,
                                           response->textStyle, candidate.serverFormatted);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the handler went away during delivery, the outcome is dropped without being applied.
    coordinator = weak.lock();
    if (!coordinator) {
        co_return;
    }
    // Cancelled after delivery: even pasted text is not applied, and the held audio is not
    // released.
    if (concurrency::isCancelled()) {
        coordinator->endCancelledUndoTranscription(run);
        co_return;
    }
    if (failure) {
        coordinator->handleUndoTranscriptionError(run, failure);
    } else {
        // `failure` was null before delivery, so no exception here means `outcome` was set.
        coordinator->applyUndoTranscriptionOutcome(run, candidate, *outcome);
    }
    // Every ending except cancellation and a vanished handler goes through here, which resets the
    // phase and releases the task.
    coordinator->finishUndoTranscriptionTask(run);
}

// An injected transcriptionOperation takes precedence and receives only the capture, app id, undo
// id and release time. With neither it nor a manager, CancellationError is thrown synchronously to
// the caller, where runUndoTranscription's try catches it as a failure.
concurrency::Task<TranscriptionResponse> UndoHandler::requestUndoTranscription(const UndoTranscriptionRun& run) {
    assertOnMain();
    const auto& held = run.held;
    if (dependencies_.transcriptionOperation) {
        return dependencies_.transcriptionOperation(held.captureResult, held.clientAppBundleID, run.undoID,
                                                    held.releaseUptimeMillis);
    }
    if (!transcriptionManager_) {
        throw concurrency::CancellationError();
    }
    // As the batch road of finalization asks, without progress observers: the phase stays transcribing to the end.
    TranscriptionManager::TranscribeArguments arguments;
    arguments.samples = held.captureResult.samples;
    arguments.sampleRate = held.captureResult.sampleRate;
    // Every undo request asks for Russian.
    arguments.language = "ru";
    arguments.clientAppBundleID = held.clientAppBundleID;
    arguments.textProcessingMode = held.textProcessingMode;
    arguments.textStyle = held.textStylePreferences.wire();
    arguments.postReleaseCaptureTailMilliseconds = binding_.postReleaseCaptureTailMilliseconds;
    arguments.requestID = run.undoID;
    arguments.releaseUptimeMillis = held.releaseUptimeMillis;
    arguments.insertionSnapshot = run.insertionSnapshot;
    // The history namespace comes from the write lease captured at the start; with no lease the
    // request carries none.
    if (run.writeLease) {
        arguments.historyNamespace = run.writeLease->namespaceDirectoryName;
    }
    arguments.cloudDeadline = run.cloudDeadline;
    return transcriptionManager_->transcribe(std::move(arguments));
}

// Both must match: the id catches a new session, the generation a new press. Example: an undo
// begun at generation 7 is stale once a press moves it to 8, even while dictation_.id still equals
// undoID.
bool UndoHandler::isUndoCurrent(const UndoTranscriptionRun& run) const {
    return dictation_.id == run.undoID && press_.dictationPressGeneration == run.pressGeneration;
}

bool UndoHandler::claimUndoTranscriptionResult(const UndoTranscriptionRun& run) {
    assertOnMain();
    // The claim is unconditional, so inFlight_ stops treating the result as pending even for a
    // stale run.
    inFlight_.claimResult(run.undoID);
    return isUndoCurrent(run);
}

// History and receipt bookkeeping run before the suppressed and empty branches, so a suppressed or
// empty result still records its delivery receipt.
bool UndoHandler::takeUndoTranscriptionResult(const UndoTranscriptionRun& run, const TranscriptionResponse& response,
                                              const UndoTranscriptCandidate& candidate) {
    // Set only when the response brought insertion formatting and was not suppressed; otherwise it
    // is cleared.
    finalization_.readyInsertionSessionID =
        response.insertionFormatting && !response.suppressedSilence ? std::optional(run.undoID) : std::nullopt;
    const bool historyEnabled = historyStore_.published().storagePolicyV2->enabled;
    const bool usable = !response.suppressedSilence && !candidate.text.empty();
    if (usable) {
        published_.transcript = candidate.text;
    }
    if (response.deliveryReceipt) {
        // The receipt is owned by history only when the result will actually be handed to it;
        // otherwise RAM owns it.
        const auto owner = usable && historyEnabled ? CloudResultOwner::awaitingHistory : CloudResultOwner::ram;
        handlers_.results.cloudDelivery().recordReceipt(run.undoID, *response.deliveryReceipt, owner);
    }
    // The undone dictation goes to history like any other, also on the roads that return no receipt.
    const bool handsOff = usable && historyEnabled && response.audioM4A;
    if (handsOff) {
        PendingHistoryPayload payload{run.undoID,
                                      runtime_.clocks().wallNow(),
                                      historyStore_.currentWriteLease(),
                                      historyStore_.mountedNamespace(),
                                      candidate.text,
                                      response.rawText,
                                      response.dictationStages,
                                      *response.audioM4A,
                                      run.held.captureResult.duration,
                                      run.held.captureResult.recoveryLease};
        // The payload is held among ready results before the hand-off; the hand-off's own result
        // is ignored.
        handlers_.results.readyResults().hold(payload);
        static_cast<void>(handlers_.results.handOffReadyResult(std::move(payload)));
    }
    // A receipt whose result was not handed to history gets a replay scheduled instead.
    if (response.deliveryReceipt && !handsOff) {
        handlers_.results.cloudDelivery().scheduleReplay();
    }

    // Suppression is tested before emptiness, so a suppressed response that still carries text
    // takes the silent path.
    if (response.suppressedSilence) {
        handleUndoSilenceSuppressed(run, response, candidate);
        return false;
    }
    if (candidate.text.empty()) {
        handleUndoTranscriptionEmpty(run);
        return false;
    }
    return true;
}

// Parameters are taken by value because the coroutine suspends. Handler fields are read under a
// short lock, which is then released. Priority: an injected deliveryOperation, then boundary-aware
// restore, then a plain replayPaste. With no injection service the outcome is failed, without a
// throw. If the handler is already gone, it throws CancellationError.
concurrency::Task<ReplayPasteOutcome> UndoHandler::deliverUndoTranscript(std::weak_ptr<UndoHandler> weak,
                                                                         std::string text, platform::Uuid undoID,
                                                                         bool trailingIncomplete,
                                                                         DictationTextStylePresentation textStyle,
                                                                         bool serverFormatted) {
    DeliveryOperation operation;
    std::shared_ptr<TextInjectionService> injection;
    bool boundaryAware = false;
    {
        const auto coordinator = weak.lock();
        if (!coordinator) {
            throw concurrency::CancellationError();
        }
        operation = coordinator->dependencies_.deliveryOperation;
        injection = coordinator->textInjectionService_;
        boundaryAware = undoRestoreBoundaryAwareEnabled(*coordinator->defaults_, coordinator->process_);
    }
    if (operation) {
        co_return co_await operation(std::move(text), undoID, trailingIncomplete);
    }
    if (boundaryAware) {
        co_return co_await restoreUndoText(weak, std::move(text), undoID, trailingIncomplete, textStyle,
                                           serverFormatted);
    }
    if (!injection) {
        co_return ReplayPasteOutcome::failed();
    }
    co_return co_await injection->replayPaste(std::move(text), std::nullopt);
}

void UndoHandler::applyUndoTranscriptionOutcome(const UndoTranscriptionRun& run,
                                                const UndoTranscriptCandidate& candidate,
                                                const ReplayPasteOutcome& outcome) {
    assertOnMain();
    const auto& lease = run.held.captureResult.recoveryLease;
    // Only the session id is checked, not the press generation: a press during delivery does not
    // discard the outcome, but a new session does. Even then a secure-blocked outcome still
    // discards the recovery lease.
    if (dictation_.id != run.undoID) {
        // A new session took over while the text went out.
        if (outcome.kind == ReplayPasteOutcome::Kind::blockedSecure) {
            handlers_.results.discardRecoveryLeaseForPrivacy(lease);
        }
        recordTrace("undo_cancel_transcribe_superseded", run.undoID, std::nullopt,
                    manual_recovery_text::kUndoPostPasteSupersededDetails);
        return;
    }
    switch (outcome.kind) {
    case ReplayPasteOutcome::Kind::pasted:
        // The spool file stays with the result handed to history.
        releaseHeldUndoAudio(run.held.sessionID);
        recordTrace("undo_cancel_transcribe_pasted", run.undoID, std::nullopt,
                    "chars=" + std::to_string(unicode::graphemeCount(candidate.text)));
        return;
    case ReplayPasteOutcome::Kind::failed:
        // Audio is released even on failure; the text survives only through the manual-paste toast
        // below.
        releaseHeldUndoAudio(run.held.sessionID);
        offerUndoTranscriptByHand(candidate, ManualPasteReason::noFieldSelected);
        recordTrace("undo_cancel_transcribe_failed_inject", run.undoID, std::nullopt, "");
        return;
    case ReplayPasteOutcome::Kind::blockedSecure:
        // Audio dictated toward a secure field must not stay on disk.
        handlers_.results.discardRecoveryLeaseForPrivacy(lease);
        releaseHeldUndoAudio(run.held.sessionID);
        offerUndoTranscriptByHand(candidate, ManualPasteReason::replaySecureBlocked);
        recordTrace("undo_cancel_transcribe_blocked_secure", run.undoID, std::nullopt, "reason=" + outcome.reason);
        return;
    }
}

void UndoHandler::offerUndoTranscriptByHand(const UndoTranscriptCandidate& candidate, ManualPasteReason reason) {
    // The text is kept in recoverable_ with its serverFormatted flag, so the toast's copy action
    // has something to put on the clipboard.
    recoverable_.keep(candidate.text, std::nullopt);
    recoverable_.setServerFormatted(candidate.serverFormatted);
    machine().presentManualPaste(reason, kUndoTranscriptionManualPasteMilliseconds);
}

void UndoHandler::handleUndoSilenceSuppressed(const UndoTranscriptionRun& run, const TranscriptionResponse& response,
                                              const UndoTranscriptCandidate& candidate) {
    // A stale run changes nothing. A current one consumes the recovery lease, releases the audio,
    // clears transcript and stages, records diagnostics and ends idle without a toast.
    if (!isUndoCurrent(run)) {
        return;
    }
    if (const auto& lease = run.held.captureResult.recoveryLease) {
        lease->discardConsumed();
    }
    releaseHeldUndoAudio(run.held.sessionID);
    dictation_.transcript.clear();
    published_.transcript = std::string();
    dictation_.stages.reset();
    published_.manualPastePersistent = false;
    // Example: a response without suppressionReason yields the debug message "Backend suppression
    // reason: unspecified".
    const std::string reason = response.suppressionReason.value_or(std::string(kUndoUnspecifiedSuppressionReason));
    published_.lastInjectionResultDescription = std::string(kUndoSuppressedInjectionResult);
    published_.lastInjectionDebugMessage = "Backend suppression reason: " + reason;
    recordTrace("undo_cancel_silence_suppressed_silent_noop", run.undoID, std::nullopt,
                manual_recovery_text::undoSilenceSuppressedDetails(reason, candidate.text));
    // The HUD goes without a word.
    published_.progressPhase = DictationProgressPhase::idle;
}

void UndoHandler::handleUndoTranscriptionEmpty(const UndoTranscriptionRun& run) {
    // Unlike suppression, an empty result keeps the held audio and reshows the banner, so
    // «Вернуть» can be tried again.
    if (!isUndoCurrent(run)) {
        return;
    }
    recordTrace("undo_cancel_transcribe_empty", run.undoID, std::nullopt,
                manual_recovery_text::kUndoTranscribeEmptyDetails);
    reshowUndoBannerForHeldAudio();
}

void UndoHandler::handleUndoTranscriptionError(const UndoTranscriptionRun& run, const std::exception_ptr& error) {
    assertOnMain();
    // The claim comes before the currency check, as in claimUndoTranscriptionResult, so pending
    // state is cleared for stale runs too.
    inFlight_.claimResult(run.undoID);
    if (!isUndoCurrent(run)) {
        return;
    }
    recordTrace("undo_cancel_transcribe_error", run.undoID, std::nullopt, undoErrorDescription(error));
    // The clip stays for another «Вернуть».
    reshowUndoBannerForHeldAudio();
}

void UndoHandler::reshowUndoBannerForHeldAudio() {
    // The banner shows only if audio is still held; if it was released or forgotten in the
    // meantime, nothing appears.
    if (holds_.held()) {
        machine().presentManualPaste(ManualPasteReason::cancelledUndo, kUndoTranscriptionBannerMilliseconds);
    }
}

void UndoHandler::endCancelledUndoTranscription(const UndoTranscriptionRun& run) {
    assertOnMain();
    // The cancelled path only claims and finishes: no phase change, no trace, and the held audio
    // stays.
    inFlight_.claimResult(run.undoID);
    inFlight_.finishTask(run.undoID);
}

void UndoHandler::finishUndoTranscriptionTask(const UndoTranscriptionRun& run) {
    assertOnMain();
    // The phase is reset only if the run is still current and nothing moved it away from
    // transcribing. A manual-paste toast or an idle phase set earlier in this run, or by a newer
    // session, is left as it is.
    if (isUndoCurrent(run) && published_.progressPhase.get() == DictationProgressPhase::transcribing) {
        published_.progressPhase = DictationProgressPhase::idle;
    }
    inFlight_.finishTask(run.undoID);
}

} // namespace orvane
