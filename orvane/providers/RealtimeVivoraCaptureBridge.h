#pragma once

#include "concurrency/ServiceScope.h"
#include "orvane/providers/RealtimeVivoraStreamingSession.h"
#include "orvane/records/TextOptions.h"
#include "platform/Uuid.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace concurrency {
class Runtime;
}
namespace platform {
class WebSocketClient;
}

// Connects the audio input thread to the realtime session of one dictation. The capture thread must never wait on the
// network or on the session's queue, and the session only exists once the relay URL and the bearer are known, some
// time after recording started. So chunks are staged until a session is installed, then queued, and one drain task
// at a time hands them to the session in capture order. Both lists are bounded (480,000 frames, 2,048 chunks); going
// over marks the bridge failed and `finish` then throws, so that the coordinator transcribes in batch instead.
//
// One mutex guards every field; it is never held across a suspension, and anything that may wait (cancelling tasks
// and the session) happens after it is released.
class RealtimeVivoraCaptureBridge : public std::enable_shared_from_this<RealtimeVivoraCaptureBridge> {
public:
    using SessionFactory = std::function<std::shared_ptr<RealtimeVivoraStreamingSession>(
        std::string relayURL, std::string bearer, platform::Uuid requestID, TextProcessingMode textProcessingMode,
        std::optional<std::string> clientAppBundleID)>;

    static constexpr std::size_t kMaximumFrames = 480'000;
    static constexpr std::size_t kMaximumChunks = 2'048;
    static constexpr concurrency::Duration kFinishTimeout = std::chrono::seconds(22);

    // The drain and start tasks, and session cancellations, run on `executor` in `scope`, the scope of the bridge's
    // owner: its stop cancels and awaits them. Both must outlive the bridge's tasks.
    static std::shared_ptr<RealtimeVivoraCaptureBridge>
    make(SessionFactory sessionFactory, concurrency::ServiceScope& scope, concurrency::Executor& executor);
    // Without a scope the tasks run detached on `executor`: only for an owner that does not yet hand its scope.
    static std::shared_ptr<RealtimeVivoraCaptureBridge> make(SessionFactory sessionFactory,
                                                             concurrency::Executor& executor);
    // Makes a RealtimeVivoraSession (language "ru") on a serial queue of its own from `runtime`. The client and the
    // runtime must outlive every session made.
    static SessionFactory defaultSessionFactory(platform::WebSocketClient& client, concurrency::Runtime& runtime);

    RealtimeVivoraCaptureBridge(SessionFactory sessionFactory, concurrency::ServiceScope* scope,
                                concurrency::Executor& executor);

    // The capture service's audio callback, on the audio input thread: never awaits, holds the lock only to append.
    void ingest(std::vector<float> samples, double sampleRate);
    // Once the relay is known: makes the session, starts it and queues the staged audio ahead of anything later.
    // Does nothing when a session is already installed or the bridge has failed.
    void installSession(std::string relayURL, std::string bearer, platform::Uuid requestID,
                        TextProcessingMode textProcessingMode, std::optional<std::string> clientAppBundleID);
    // After the release: waits for the session's start and for the queue to drain, then for the committed transcript.
    // Throws RealtimeVivoraError: relayUnavailable when the bridge failed or never got a session,
    // startupBufferExceeded when it failed or was cancelled during the wait, else the session's own error.
    concurrency::Task<RealtimeVivoraResult> finish();
    // The relay could not be resolved: no session will come.
    void fail();
    // The coordinator tears this dictation's realtime path down.
    void cancel();

private:
    struct StagedChunk {
        std::vector<float> samples;
        double sampleRate = 0;
    };

    concurrency::TaskHandle<void> startTask(concurrency::Task<void> task);
    void startDrainLocked(std::shared_ptr<RealtimeVivoraStreamingSession> session);
    std::optional<StagedChunk> dequeueLocked();
    void clearQueueLocked();
    void tearDown(bool finishing);
    static concurrency::Task<void> drainLoop(std::weak_ptr<RealtimeVivoraCaptureBridge> weakBridge,
                                             std::shared_ptr<RealtimeVivoraStreamingSession> session);

    std::mutex mutex_;
    const SessionFactory sessionFactory_;
    concurrency::ServiceScope* const scope_;
    concurrency::Executor& executor_;
    std::shared_ptr<RealtimeVivoraStreamingSession> session_;
    std::vector<StagedChunk> stagedChunks_;
    std::size_t stagedFrames_ = 0;
    std::vector<StagedChunk> queuedChunks_; // entries before queuedHead_ are already taken
    std::size_t queuedHead_ = 0;
    std::size_t queuedFrames_ = 0; // queued or being handed over, not yet accepted by the session
    bool configurationFailed_ = false;
    bool isFinishing_ = false;
    concurrency::TaskHandle<void> drainTask_;
    concurrency::TaskHandle<void> startTask_;
};

} // namespace orvane
