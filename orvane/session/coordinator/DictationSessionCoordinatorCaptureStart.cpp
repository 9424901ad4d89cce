// Starting the microphone for a press before the session formally begins, the realtime bridge that streams the
// capture, the discarding capture stop, and what a session abandoned before recording leaves behind.

#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticDetailMapping.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"
#include "orvane/session/components/RealtimeCaptureSampleRoute.h"
#include "orvane/session/rules/AudioCaptureStopTraceEvents.h"
#include "orvane/session/rules/SessionCaptureRecoveryIdentity.h"
#include "orvane/session/rules/SessionStartTraceTexts.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <utility>

namespace orvane {
namespace {

constexpr std::int64_t kCaptureStartErrorProgressResetMilliseconds = 7800;

double captureStartMillisecondsSince(concurrency::WallInstant since, concurrency::WallInstant now) {
    return concurrency::toMilliseconds(now - since);
}

// The media-pause service is optional in the coordinator's dependencies.
void captureStartPauseMedia(const std::shared_ptr<MediaPlaybackPauseService>& media) {
    if (media)
        media->pauseForDictation();
}

void captureStartResumeMedia(const std::shared_ptr<MediaPlaybackPauseService>& media) {
    if (media)
        media->resumeAfterDictation();
}

} // namespace

std::optional<HistoryAccountNamespace> DictationSessionCoordinator::currentCaptureHistoryNamespace() const {
    if (activeHistoryNamespace_)
        return activeHistoryNamespace_;
    return historyStore_.mountedNamespace();
}

void DictationSessionCoordinator::startOptimisticCapture(const PendingSessionStart& pending,
                                                         concurrency::WallInstant pressDate) {
    assertOnMain();
    // A capture already requested is never started twice nor taken over by this press; the begin adopts it.
    if (captureService_->desiredRecording())
        return;
    const auto sessionID = pending.sessionID;
    press_.sessionStartDate = pressDate;
    binding_.sessionID = sessionID;
    binding_.historyNamespace = currentCaptureHistoryNamespace();
    binding_.pressDate = pressDate;
    recordTrace("audio_start_requested", sessionID, std::nullopt,
                SessionStartTraceTexts::audioStartRequested(
                    captureStartMillisecondsSince(pressDate, runtime_.clocks().wallNow()),
                    SessionStartTraceTexts::CaptureSource::optimistic));
    captureStartPauseMedia(mediaPauseService_);
    captureService_->startCapture(
        sessionCaptureRecoveryIdentity(binding_.historyNamespace, pending),
        [weak = weak_from_this(), &main = runtime_.main(), sessionID](std::expected<void, AudioCaptureError> result) {
            // The capture queue: only hop; the coordinator is touched on the main thread.
            main.post([weak, sessionID, result = std::move(result)] {
                if (auto self = weak.lock())
                    self->handleOptimisticCaptureStartResult(sessionID, result);
            });
        });
}

void DictationSessionCoordinator::handleOptimisticCaptureStartResult(
    platform::Uuid sessionID, const std::expected<void, AudioCaptureError>& result) {
    assertOnMain();
    if (result) {
        // Nothing else changes: the begin finds the running capture through the service.
        recordTrace("capture_started", sessionID, std::nullopt,
                    SessionStartTraceTexts::captureStarted(SessionStartTraceTexts::CaptureSource::optimistic));
        return;
    }
    handleOptimisticCaptureStartFailure(sessionID, result.error());
}

void DictationSessionCoordinator::handleOptimisticCaptureStartFailure(platform::Uuid sessionID,
                                                                      const AudioCaptureError& error) {
    captureStartResumeMedia(mediaPauseService_);
    recordTrace("audio_start_optimistic_failed", sessionID, std::nullopt,
                SessionStartTraceTexts::captureStartFailed(error), std::nullopt,
                hotkeyDiagnosticDetailForAudioError(error));
    // Before the session records, the begin still starts a capture of its own; the binding stays for it to replace.
    if (activeSessionID_ == sessionID && published_.state->is(DictationSessionState::Kind::recording))
        failSessionOnCaptureError(error);
}

void DictationSessionCoordinator::failSessionOnCaptureError(const AudioCaptureError& error) {
    published_.lastErrorKind = error.code() == AudioCaptureErrorCode::recoveryInventoryFull
                                   ? DictationErrorKind::captureRecoveryFull
                                   : DictationErrorKind::audioCaptureFailed;
    published_.lastErrorMessage = error.message();
    // Set directly, not through the transition table: no event leads from recording or idle to error.
    published_.state = DictationSessionState::error(error.message());
    syncEscapeCapture();
    syncProgressPhase();
    scheduleReturnToIdle();
    scheduleProgressReset(kCaptureStartErrorProgressResetMilliseconds);
}

void DictationSessionCoordinator::stopAudioCapture(platform::Uuid sessionID,
                                                   AudioCaptureControlling::StopCompletion completion) {
    assertOnMain();
    const AudioCaptureStopTraceBinding binding{sessionID};
    auto weak = weak_from_this();
    concurrency::Executor& main = runtime_.main();
    captureService_->stopCapture(
        [weak, &main, binding](const AudioCaptureStopStallEvidence& evidence) {
            traceStopStall(weak, main, binding, evidence);
        },
        nullptr,
        [weak, &main, binding, completion = std::move(completion)](
            std::expected<AudioCaptureSessionResult, AudioCaptureError> result) mutable {
            completeStopWithAnomalyCheck(weak, main, binding, std::move(result), std::move(completion));
        });
}

void DictationSessionCoordinator::traceStopStall(std::weak_ptr<DictationSessionCoordinator> weak,
                                                 concurrency::Executor& main,
                                                 const AudioCaptureStopTraceBinding& binding,
                                                 const AudioCaptureStopStallEvidence& evidence) {
    // The watchdog's queue.
    postStopTraceEvent(std::move(weak), main, AudioCaptureStopTraceEvents::stall(binding, evidence));
}

void DictationSessionCoordinator::postStopTraceEvent(std::weak_ptr<DictationSessionCoordinator> weak,
                                                     concurrency::Executor& main, AudioCaptureStopTraceEvent event) {
    // Built off the main thread, recorded on it, and only while the coordinator is still there.
    main.post([weak = std::move(weak), event = std::move(event)] {
        if (auto self = weak.lock())
            self->recordTrace(event.name, event.sessionID, std::nullopt, event.details);
    });
}

void DictationSessionCoordinator::completeStopWithAnomalyCheck(
    std::weak_ptr<DictationSessionCoordinator> weak, concurrency::Executor& main,
    const AudioCaptureStopTraceBinding& binding, std::expected<AudioCaptureSessionResult, AudioCaptureError> result,
    AudioCaptureControlling::StopCompletion completion) {
    // The capture queue. The anomaly and the caller's completion both go to the main thread, anomaly first, and the
    // completion is not held back by a coordinator that is gone.
    if (auto anomaly = AudioCaptureStopTraceEvents::anomaly(binding, result))
        postStopTraceEvent(weak, main, std::move(*anomaly));
    if (!completion)
        return;
    main.post(
        [completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
}

bool DictationSessionCoordinator::releaseCaptureBoundTo(platform::Uuid sessionID) {
    assertOnMain();
    if (binding_.sessionID != sessionID)
        return false;
    if (captureService_->desiredRecording())
        stopAudioCapture(sessionID, nullptr);
    binding_.sessionID.reset();
    binding_.pressDate.reset();
    return true;
}

} // namespace orvane
