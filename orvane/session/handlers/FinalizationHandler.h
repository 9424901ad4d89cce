#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/AudioCaptureSessionResult.h"
#include "orvane/diagnostics/evidence/AppMemoryPressureLevel.h"
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"
#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "orvane/records/TranscriptionRecords.h"
#include "orvane/session/handlers/FinalizationRun.h"
#include "orvane/session/handlers/SessionHandlerBase.h"
#include "orvane/session/rules/FinalizationDeadline.h"
#include "orvane/transcription/TavrinAudioEncoding.h"

#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class HttpSession;
} // namespace platform

struct ClientHTTPAttemptDiagnostic;
struct ClientPipelineTimings;
class CaptureHandler;
class DeliveryHandler;
class RealtimeVivoraCaptureBridge;
class ResultsHandler;
class UndoHandler;

// A dictation from its release to its transcript: the request to finalize (the cloud deadline, the release anchor,
// the stop of capture), the deadline and its watchdog, the finalization task with its roads (realtime, the outside
// provider, batch) and their fallback, the answer taken over, suppressed or failed, the hand-over to delivery, Escape
// while finalizing or injecting, and the memory-safety controller's pressure levels. Owns the finalization's tasks;
// works on the dictation's finalization. Main-thread confined; a phase handler of the session.
class FinalizationHandler : private SessionHandlerBase {
public:
    struct Dependencies {
        // The HTTP session of the backend's text cleanup after the outside provider's batch transcription; none: such
        // transcripts are typed uncleaned.
        std::shared_ptr<platform::HttpSession> textCleanupSession;
    };
    struct Collaborators {
        CaptureHandler& capture;
        DeliveryHandler& delivery;
        UndoHandler& undo;
        ResultsHandler& results;
    };

    FinalizationHandler(SessionContext& context, Dependencies dependencies, Collaborators collaborators);
    ~FinalizationHandler();

    // Moves the recording to finalizing: the cloud deadline from the release, the release anchor, the stop of capture.
    void requestFinalization(ReleaseAnchorPolicy::FinalizeSource stopReason, double holdSeconds);
    // Starts the finalization of an admitted capture: its deadline, its watchdog and its task.
    void beginFinalization(AudioCaptureSessionResult captureResult, platform::Uuid sessionID,
                           std::int64_t releaseUptimeMillis, std::optional<TavrinAudioEncoding> earlyEncoding);
    // The capture-stop watchdog: the cloud deadline covers release until finalization begins.
    void armFinalizationWatchdog(const CloudDictationDeadline& deadline, platform::Uuid sessionID);
    // The field's insertion snapshot at release, for the backend's own model.
    void captureReleaseInsertionSnapshot(platform::Uuid sessionID);
    // The answer taken over: the transcript published, the receipt recorded, the result held for history.
    void handleTranscriptionCompleted(const platform::Uuid& sessionID, const TranscriptionResponse& response,
                                      const AudioCaptureSessionResult& capture, const std::string& deliveryText,
                                      const std::string& trimmedText, std::int64_t resultReadyUptimeMs,
                                      std::int64_t transcriptionStartUptimeMs, std::int64_t releaseUptimeMs);
    // Escape while finalizing or injecting: the undo hold of a finished capture, a note that the delivery already
    // went out, or the full cancel.
    void cancelInFlight();
    // Every level stops history playback and trims the trace; from critical on the re-paste watches go; at the hard
    // limit a running recording is finalized at once, so its audio is transcribed rather than lost with the process.
    void applyMemoryPressure(AppMemoryPressureLevel level);
    // The finalization's tasks end without effect.
    void cancelTasks();
    // The finalization task and its watchdog while they run.
    const std::optional<concurrency::TaskHandle<void>>& task() const { return task_; }
    bool hasTask() const { return task_.has_value(); }
    bool hasWatchdog() const { return watchdogTask_.has_value(); }

private:
    void stopCaptureAfterRelease(ReleaseAnchorPolicy::FinalizeSource stopReason, platform::Uuid sessionID,
                                 std::int64_t releaseUptimeMillis, double holdSeconds);
    void startFinalizationWatchdog(const FinalizationDeadline& deadline, platform::Uuid sessionID);
    void handleFinalizationTimeout(platform::Uuid sessionID, std::uint64_t timeoutSeconds);
    bool preserveTimedOutCapture(const platform::Uuid& sessionID);
    void markTranscribing(platform::Uuid sessionID);
    // Steps of the finalization task before the transcription; returns the transcription's start uptime.
    std::int64_t beginTranscriptionStep(const FinalizationRun& run);
    static concurrency::Task<void> runFinalizationWatchdog(std::weak_ptr<FinalizationHandler> weak,
                                                           FinalizationDeadline deadline, platform::Uuid sessionID);
    static concurrency::Task<void> runFinalizationTask(std::weak_ptr<FinalizationHandler> weak, FinalizationRun run);
    static concurrency::Task<TranscriptionResponse> runTranscription(std::weak_ptr<FinalizationHandler> weak,
                                                                     FinalizationRun run);
    static concurrency::Task<TranscriptionResponse> transcribeWithProvider(std::weak_ptr<FinalizationHandler> weak,
                                                                           FinalizationRun run);
    static concurrency::Task<TranscriptionResponse>
    transcribeRealtime(std::weak_ptr<FinalizationHandler> weak, FinalizationRun run,
                       std::shared_ptr<RealtimeVivoraCaptureBridge> bridge);
    static concurrency::Task<TranscriptionResponse> transcribeInBatch(std::weak_ptr<FinalizationHandler> weak,
                                                                      FinalizationRun run, TranscriptionModel model,
                                                                      std::optional<TavrinAudioEncoding> encoding);
    // The request of the batch road (not a coroutine: the manager's task holds what it needs).
    concurrency::Task<TranscriptionResponse> requestBatchTranscription(const FinalizationRun& run,
                                                                       TranscriptionModel model,
                                                                       std::optional<TavrinAudioEncoding> encoding);
    void recordFallbackToDefaultModel(std::string_view event, platform::Uuid sessionID,
                                      const std::exception_ptr& failure);
    void recordClientPipelineBreakdown(platform::Uuid sessionID, const ClientPipelineTimings& timings);
    void recordHTTPAttempt(platform::Uuid sessionID, const ClientHTTPAttemptDiagnostic& attempt);
    // Whether an answer still belongs to the live session; its end; suppression and failure.
    bool acceptTranscriptionResponse(const platform::Uuid& sessionID);
    void endFinalizationOf(const platform::Uuid& sessionID);
    void handleBackendSuppression(const platform::Uuid& sessionID, const std::string& reason);
    void handleTranscriptionFailed(const platform::Uuid& sessionID, const std::exception_ptr& error,
                                   std::int64_t transcriptionStartUptimeMs);
    static concurrency::Task<TranscriptionResponse> applyDirectTextCleanup(std::weak_ptr<FinalizationHandler> weak,
                                                                           TranscriptionResponse response,
                                                                           TranscriptionModel sourceModel,
                                                                           platform::Uuid sessionID);
    // Escape: the undo hold of a finished capture, and the full cancel.
    void holdFinishedCaptureForUndo(platform::Uuid sessionID);
    void cancelInFlightFully(platform::Uuid sessionID);
    std::weak_ptr<FinalizationHandler> weakThis() { return context_.weakOf(*this); }

    Dependencies dependencies_;
    Collaborators handlers_;
    std::optional<concurrency::TaskHandle<void>> task_;
    std::optional<concurrency::TaskHandle<void>> watchdogTask_;
};

} // namespace orvane
