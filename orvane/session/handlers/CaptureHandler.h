#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Signal.h"
#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/AudioCaptureSessionResult.h"
#include "orvane/capture/MicrophonePermission.h"
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"
#include "orvane/session/handlers/SessionHandlerBase.h"
#include "orvane/session/rules/AudioCaptureStopTraceEvent.h"
#include "orvane/session/rules/PendingSessionStart.h"
#include "orvane/session/rules/RecordingAutostopSource.h"
#include "orvane/transcription/TavrinAudioEncoding.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace concurrency {
class Executor;
} // namespace concurrency

struct AudioCaptureCallbacks;
struct AudioCaptureRouteDiagnostics;
struct AudioCaptureStartupDiagnostics;
struct CaptureSignalEvidence;
class DeliveryHandler;
class FinalizationHandler;
class HotkeyControl;
class MediaPlaybackPauseService;
class PressHandler;
class RealtimeBridgeHolder;
class ResultsHandler;
class StartGates;
class UndoHandler;

// The microphone of a dictation: the begin that turns a press into a recording (the second look at the gates, the
// microphone check, the optimistic capture adopted or a capture started), the capture service's progress reports,
// the recording's limits (the wall-clock deadline, the captured frames, a lost audio route), the stop after release
// with the admission of what was captured, the cancels of a recording, the media pause around it, and the realtime
// bridge of a streaming dictation. Works on the dictation's capture binding. Main-thread confined; a phase handler of
// the session.
class CaptureHandler : private SessionHandlerBase {
public:
    using MicrophonePermissionRequest = std::function<concurrency::Task<MicrophonePermissionStatus>()>;
    using CaptureStopResult = std::expected<AudioCaptureSessionResult, AudioCaptureError>;

    struct Dependencies {
        std::shared_ptr<AudioCaptureControlling> captureService;
        // Installs the capture service's progress callbacks (once, before its first start).
        std::function<void(AudioCaptureCallbacks)> installCaptureCallbacks;
        MicrophonePermissionRequest microphonePermissionRequest;
        std::shared_ptr<MediaPlaybackPauseService> mediaPauseService; // none: media is never paused
        // Opens the realtime streaming session of a dictation with the realtime model; empty: such dictations stream
        // nothing and are transcribed in batch.
        RealtimeVivoraCaptureBridge::SessionFactory realtimeSessionFactory;
    };
    struct Collaborators {
        HotkeyControl& hotkeys;
        PressHandler& press;
        StartGates& gates;
        FinalizationHandler& finalization;
        DeliveryHandler& delivery;
        UndoHandler& undo;
        ResultsHandler& results;
    };

    CaptureHandler(SessionContext& context, Dependencies dependencies, Collaborators collaborators);
    ~CaptureHandler();

    // The realtime bridge; later, once the session's hooks are in, the capture service's progress callbacks with the
    // bridge's sample hook.
    void install();
    void installCallbacks();
    // Input levels for the HUD, emitted on the capture thread.
    concurrency::Signal<float>& audioLevel() { return audioLevel_; }

    // Turns a press (or, without one, a start made now) into a recording session; `source` is "direct" or "queued".
    concurrency::Task<void> beginSession(std::optional<PendingSessionStart> pending, std::string source);
    // At the press, with the microphone authorized: starts capturing for the press's session unless a capture is
    // already requested, without waiting for the engine.
    void startOptimisticCapture(const PendingSessionStart& pending, concurrency::WallInstant pressDate);
    void handleOptimisticCaptureStartResult(platform::Uuid sessionID,
                                            const std::expected<void, AudioCaptureError>& result);
    // A session abandoned before recording: stops its capture when it is bound to it and still requested, and clears
    // the binding. True when the binding was that session's (the caller resumes media where it should).
    bool releaseCaptureBoundTo(platform::Uuid sessionID);
    // Stops the capture with its stop stages traced for `sessionID`; the completion runs on the main executor.
    void stopAudioCapture(platform::Uuid sessionID, AudioCaptureControlling::StopCompletion completion);
    // Starts the stop of the microphone after release for the finalizing session; its capture is admitted or dropped
    // on the main thread when the stop completes.
    void startReleaseCaptureStop(ReleaseAnchorPolicy::FinalizeSource finalizeSource, platform::Uuid sessionID,
                                 std::int64_t releaseUptimeMillis, double holdDurationSeconds);

    // Entering and leaving recording (the state machine's calls).
    void armRecordingWallClockDeadline(platform::Uuid sessionID);
    void disarmRecordingWallClockDeadline();
    void applyPendingRouteLoss();
    // The capture service's reports that decide something (handed to the main thread).
    void handleAudioConfigurationChange(AudioCaptureConfigurationChange change,
                                        std::optional<platform::Uuid> notedSession);
    void autoStopRecording(const RecordingAutostopSource& source, double capSeconds);

    // Escape while recording with the undo banner on: the capture is stopped and kept for «Вернуть».
    void cancelRecordingToUndo();
    // Every other cancel of a recording: the audio is discarded.
    void cancelSession();
    // What every session start does first: the timers of the last session, a queued start, held undo audio and an
    // undo in flight all go, and the press generation moves.
    void clearGroundForSession();

    // A capture is requested (the service's `desiredRecording`).
    bool isCaptureRequested() const;
    void scheduleWarmUp();
    // The ring's capacity and the bytes of held audio, for the memory admission trace.
    std::string describeCaptureMemory() const;
    // Empties the live transcript and its presentation, as every drop and cancel does.
    void resetLiveTranscript();
    void pauseMedia();
    void resumeMedia();
    RealtimeBridgeHolder& realtime() { return *realtime_; }
    // The namespace a capture started now belongs to: the active one, else the mounted one.
    std::optional<HistoryAccountNamespace> currentCaptureHistoryNamespace() const;
    // The account goes: its recording is not kept, the binding goes, the level falls to zero, media resumes.
    void releaseForUnmount();

    // Admits a finished capture of the released dictation for finalization (the step after the release stop).
    void admitReleasedCapture(AudioCaptureSessionResult capture, ReleaseAnchorPolicy::FinalizeSource finalizeSource,
                              platform::Uuid sessionID, std::int64_t releaseUptimeMillis,
                              std::optional<TavrinAudioEncoding> encoding, float wholeCaptureRMS,
                              double holdDurationSeconds);

private:
    struct ReleaseStopContext {
        platform::Uuid sessionID;
        std::int64_t releaseUptimeMillis = 0;
        std::int64_t stopRequestUptimeMillis = 0;
        double holdDurationSeconds = 0;
        ReleaseAnchorPolicy::FinalizeSource finalizeSource = ReleaseAnchorPolicy::FinalizeSource::release;
    };
    using ReleaseStopCompletion =
        std::function<void(CaptureStopResult, std::optional<float>, std::optional<TavrinAudioEncoding>)>;

    // The begin.
    void finishBeginAfterMicrophoneCheck(const PendingSessionStart& pending, const std::string& source,
                                         bool ownsBringUp, MicrophonePermissionStatus status, double awaitMilliseconds);
    void ignoreBegin(const std::optional<PendingSessionStart>& pending, const DictationSessionState& state);
    void undoRefusedBegin(const PendingSessionStart& pending);
    void adoptPressFindings(const PendingSessionStart& pending);
    void enterRecording(const PendingSessionStart& pending, const std::string& source, bool ownsBringUp);
    void resetPreviousDictationOutputs();
    // Starts capture for a begin that found none running; false when it failed (the session is then in error).
    bool startCaptureForBegin(const PendingSessionStart& pending, bool ownsBringUp);
    void recordingDidStart(const PendingSessionStart& pending, const std::string& source, bool adopted,
                           bool ownsBringUp);
    static concurrency::Task<void> prepareTranscriptionForRecording(std::shared_ptr<CaptureHandler> self,
                                                                    TranscriptionModel model);
    // The optimistic capture and its failures.
    void handleOptimisticCaptureStartFailure(platform::Uuid sessionID, const AudioCaptureError& error);
    // A start that failed while its session records ends the session in error.
    void failSessionOnCaptureError(const AudioCaptureError& error);
    static void traceStopStall(std::weak_ptr<CaptureHandler> weak, concurrency::Executor& main,
                               const AudioCaptureStopTraceBinding& binding,
                               const AudioCaptureStopStallEvidence& evidence);
    static void completeStopWithAnomalyCheck(std::weak_ptr<CaptureHandler> weak, concurrency::Executor& main,
                                             const AudioCaptureStopTraceBinding& binding, CaptureStopResult result,
                                             AudioCaptureControlling::StopCompletion completion);
    static void postStopTraceEvent(std::weak_ptr<CaptureHandler> weak, concurrency::Executor& main,
                                   AudioCaptureStopTraceEvent event);
    // The progress reports, each handed to the main thread as a task of its own; the input level goes to the HUD at
    // once, on the reporting thread.
    AudioCaptureCallbacks captureProgressCallbacks();
    void handleFirstAudioBuffer(concurrency::WallInstant stamped);
    void handleFirstNonSilentFrame(concurrency::WallInstant stamped, float rms);
    void handleAudioDispatchStarted(concurrency::WallInstant requestedAt, concurrency::WallInstant dispatchedAt);
    void handleAudioEngineStarted(concurrency::WallInstant startBeganAt, concurrency::WallInstant runningAt,
                                  const AudioCaptureStartupDiagnostics& diagnostics);
    void handleAudioRouteResolved(const AudioCaptureRouteDiagnostics& route);
    // The press of the running capture (else the session start), and the session its reports belong to.
    std::optional<concurrency::WallInstant> capturePressInstant() const;
    platform::Uuid captureEventSessionID() const;
    // The recording's limits.
    void handleRecordingWallClockDeadline(platform::Uuid sessionID, double capSeconds);
    void finalizeAfterAudioRouteChange();
    // The stop after release and the admission of its capture.
    void stopReleaseCapture(platform::Uuid sessionID, ReleaseStopCompletion completion);
    static void handleReleaseCaptureStop(const std::weak_ptr<CaptureHandler>& weakSelf,
                                         const ReleaseStopContext& context, CaptureStopResult result,
                                         std::optional<float> wholeCaptureRMS,
                                         std::optional<TavrinAudioEncoding> encoding);
    void finishReleaseCaptureStop(const ReleaseStopContext& context, CaptureStopResult result,
                                  std::optional<float> wholeCaptureRMS, std::optional<TavrinAudioEncoding> encoding);
    void failReleaseCaptureStop(const ReleaseStopContext& context, const AudioCaptureError& error);
    void recordReleaseStopTelemetry(const ReleaseStopContext& context, const AudioCaptureSessionResult& capture);
    void dropSilentCapture(const CaptureSignalEvidence& evidence, platform::Uuid sessionID);
    void dropShortHoldCapture(const CaptureSignalEvidence& evidence, platform::Uuid sessionID,
                              double holdDurationSeconds);
    std::weak_ptr<CaptureHandler> weakThis() { return context_.weakOf(*this); }

    Dependencies dependencies_;
    Collaborators handlers_;
    std::shared_ptr<RealtimeBridgeHolder> realtime_;
    std::optional<concurrency::TaskHandle<void>> deadlineTask_;
    concurrency::Signal<float> audioLevel_;
};

} // namespace orvane
