// The capture handler's own parts: its construction and hooks, the media pause, starting the microphone for a press
// before the session formally begins, the discarding capture stop, and what a session abandoned before recording
// leaves behind.

#include "orvane/session/handlers/CaptureHandler.h"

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
#include "orvane/session/components/RealtimeBridgeHolder.h"
#include "orvane/session/components/RealtimeCaptureSampleRoute.h"
#include "orvane/session/handlers/ResultsHandler.h"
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

} // namespace

CaptureHandler::CaptureHandler(SessionContext& context, Dependencies dependencies, Collaborators collaborators)
    : SessionHandlerBase(context), dependencies_(std::move(dependencies)), handlers_(collaborators) {}

CaptureHandler::~CaptureHandler() {
    // The deadline holds the handler weakly; cancelled, it ends now instead of lingering on its executor.
    if (deadlineTask_) {
        deadlineTask_->cancel();
    }
}

void CaptureHandler::install() {
    realtime_ = RealtimeBridgeHolder::make(RealtimeBridgeHolder::Dependencies{
        .runtime = runtime_,
        .sessionFactory = dependencies_.realtimeSessionFactory,
        .transcriptionManager = transcriptionManager_,
        .trace =
            [weak = weakThis()](std::string_view event, const platform::Uuid& sessionID, std::string_view details,
                                std::optional<HotkeyDiagnosticDetail> failureCode) {
                if (const auto capture = weak.lock()) {
                    capture->recordTrace(event, sessionID, std::nullopt, details, std::nullopt, failureCode);
                }
            },
    });
}

void CaptureHandler::installCallbacks() {
    // One struct for the capture service, installed once before its first start.
    if (dependencies_.installCaptureCallbacks) {
        auto callbacks = captureProgressCallbacks();
        callbacks.onAudioSamples = realtime_->sampleHook();
        dependencies_.installCaptureCallbacks(std::move(callbacks));
    }
}

// The media-pause service is optional.
void CaptureHandler::pauseMedia() {
    if (dependencies_.mediaPauseService)
        dependencies_.mediaPauseService->pauseForDictation();
}

void CaptureHandler::resumeMedia() {
    if (dependencies_.mediaPauseService)
        dependencies_.mediaPauseService->resumeAfterDictation();
}

bool CaptureHandler::isCaptureRequested() const {
    return dependencies_.captureService && dependencies_.captureService->desiredRecording();
}

void CaptureHandler::scheduleWarmUp() {
    if (dependencies_.captureService) {
        dependencies_.captureService->scheduleWarmUp(); // the capture service decides whether a warm-up is due
    }
}

void CaptureHandler::releaseForUnmount() {
    if (isCaptureRequested()) {
        // The old account's recording is not kept: nothing waits for the stopped audio.
        stopAudioCapture(binding_.sessionID.value_or(dictation_.id), [](auto) {});
    }
    binding_.sessionID.reset();
    binding_.historyNamespace.reset();
    binding_.pressDate.reset();
    audioLevel_.emit(0.0f);
    resumeMedia();
}

std::optional<HistoryAccountNamespace> CaptureHandler::currentCaptureHistoryNamespace() const {
    if (const auto& mounted = handlers_.results.mountedNamespace())
        return mounted;
    return historyStore_.mountedNamespace();
}

void CaptureHandler::startOptimisticCapture(const PendingSessionStart& pending, concurrency::WallInstant pressDate) {
    assertOnMain();
    // A capture already requested is never started twice nor taken over by this press; the begin adopts it.
    if (dependencies_.captureService->desiredRecording())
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
    pauseMedia();
    dependencies_.captureService->startCapture(
        sessionCaptureRecoveryIdentity(binding_.historyNamespace, pending),
        [weak = weakThis(), &main = runtime_.main(), sessionID](std::expected<void, AudioCaptureError> result) {
            // The capture queue: only hop; the coordinator is touched on the main thread.
            main.post([weak, sessionID, result = std::move(result)] {
                if (auto self = weak.lock())
                    self->handleOptimisticCaptureStartResult(sessionID, result);
            });
        });
}

void CaptureHandler::handleOptimisticCaptureStartResult(platform::Uuid sessionID,
                                                        const std::expected<void, AudioCaptureError>& result) {
    assertOnMain();
    if (result) {
        // Nothing else changes: the begin finds the running capture through the service.
        recordTrace("capture_started", sessionID, std::nullopt,
                    SessionStartTraceTexts::captureStarted(SessionStartTraceTexts::CaptureSource::optimistic));
        return;
    }
    handleOptimisticCaptureStartFailure(sessionID, result.error());
}

void CaptureHandler::handleOptimisticCaptureStartFailure(platform::Uuid sessionID, const AudioCaptureError& error) {
    resumeMedia();
    recordTrace("audio_start_optimistic_failed", sessionID, std::nullopt,
                SessionStartTraceTexts::captureStartFailed(error), std::nullopt,
                hotkeyDiagnosticDetailForAudioError(error));
    // Before the session records, the begin still starts a capture of its own; the binding stays for it to replace.
    if (dictation_.id == sessionID && published_.state->is(DictationSessionState::Kind::recording))
        failSessionOnCaptureError(error);
}

void CaptureHandler::failSessionOnCaptureError(const AudioCaptureError& error) {
    published_.lastErrorKind = error.code() == AudioCaptureErrorCode::recoveryInventoryFull
                                   ? DictationErrorKind::captureRecoveryFull
                                   : DictationErrorKind::audioCaptureFailed;
    published_.lastErrorMessage = error.message();
    // Set directly, not through the transition table: no event leads from recording or idle to error.
    published_.state = DictationSessionState::error(error.message());
    machine().syncEscapeCapture();
    machine().syncProgressPhase();
    machine().scheduleReturnToIdle();
    machine().scheduleProgressReset(kCaptureStartErrorProgressResetMilliseconds);
}

void CaptureHandler::stopAudioCapture(platform::Uuid sessionID, AudioCaptureControlling::StopCompletion completion) {
    assertOnMain();
    const AudioCaptureStopTraceBinding binding{sessionID};
    auto weak = weakThis();
    concurrency::Executor& main = runtime_.main();
    dependencies_.captureService->stopCapture(
        [weak, &main, binding](const AudioCaptureStopStallEvidence& evidence) {
            traceStopStall(weak, main, binding, evidence);
        },
        nullptr,
        [weak, &main, binding, completion = std::move(completion)](
            std::expected<AudioCaptureSessionResult, AudioCaptureError> result) mutable {
            completeStopWithAnomalyCheck(weak, main, binding, std::move(result), std::move(completion));
        });
}

void CaptureHandler::traceStopStall(std::weak_ptr<CaptureHandler> weak, concurrency::Executor& main,
                                    const AudioCaptureStopTraceBinding& binding,
                                    const AudioCaptureStopStallEvidence& evidence) {
    // The watchdog's queue.
    postStopTraceEvent(std::move(weak), main, AudioCaptureStopTraceEvents::stall(binding, evidence));
}

void CaptureHandler::postStopTraceEvent(std::weak_ptr<CaptureHandler> weak, concurrency::Executor& main,
                                        AudioCaptureStopTraceEvent event) {
    // Built off the main thread, recorded on it, and only while the coordinator is still there.
    main.post([weak = std::move(weak), event = std::move(event)] {
        if (auto self = weak.lock())
            self->recordTrace(event.name, event.sessionID, std::nullopt, event.details);
    });
}

void CaptureHandler::completeStopWithAnomalyCheck(std::weak_ptr<CaptureHandler> weak, concurrency::Executor& main,
                                                  const AudioCaptureStopTraceBinding& binding,
                                                  std::expected<AudioCaptureSessionResult, AudioCaptureError> result,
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

bool CaptureHandler::releaseCaptureBoundTo(platform::Uuid sessionID) {
    assertOnMain();
    if (binding_.sessionID != sessionID)
        return false;
    if (dependencies_.captureService->desiredRecording())
        stopAudioCapture(sessionID, nullptr);
    binding_.sessionID.reset();
    binding_.pressDate.reset();
    return true;
}

} // namespace orvane
