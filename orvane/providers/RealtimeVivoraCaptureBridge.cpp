/*
 * Buffers captured audio for a realtime transcription session that is created later, then feeds it
 * to that session in order. Before installSession, chunks are staged. After it, they are queued
 * and a drain task appends them one at a time, holding the bridge only weakly. All state is
 * guarded by one mutex and no lock is held across an await. Any overflow, fail or cancel marks the
 * bridge failed, and later ingests are ignored. finish waits for the start and drain tasks, then
 * asks the session for its result within a timeout.
 */
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "orvane/providers/RealtimeVivoraError.h"
#include "orvane/providers/RealtimeVivoraSession.h"

namespace orvane {
namespace {

// A taken prefix of at least this many chunks, and at least half of the list, is compacted away.
constexpr std::size_t kBridgeCompactionThreshold = 64;

// The tasks own what they work on: a member coroutine alone would only hold a raw `this`.
concurrency::Task<void> startRealtimeSession(std::shared_ptr<RealtimeVivoraStreamingSession> session) {
    // Holding the session by shared_ptr keeps it alive for the whole start, even after tearDown
    // drops the bridge's reference.
    co_await session->start();
}

concurrency::Task<void> cancelRealtimeSession(std::shared_ptr<RealtimeVivoraStreamingSession> session) {
    co_await session->cancel();
}

} // namespace

std::shared_ptr<RealtimeVivoraCaptureBridge> RealtimeVivoraCaptureBridge::make(SessionFactory sessionFactory,
                                                                               concurrency::ServiceScope& scope,
                                                                               concurrency::Executor& executor) {
    // Tasks of this bridge are spawned inside the given scope.
    return std::make_shared<RealtimeVivoraCaptureBridge>(std::move(sessionFactory), &scope, executor);
}

std::shared_ptr<RealtimeVivoraCaptureBridge> RealtimeVivoraCaptureBridge::make(SessionFactory sessionFactory,
                                                                               concurrency::Executor& executor) {
    // Without a scope, tasks are spawned on the executor with no enclosing scope.
    return std::make_shared<RealtimeVivoraCaptureBridge>(std::move(sessionFactory), nullptr, executor);
}

RealtimeVivoraCaptureBridge::SessionFactory
RealtimeVivoraCaptureBridge::defaultSessionFactory(platform::WebSocketClient& client, concurrency::Runtime& runtime) {
    // The factory captures the client and runtime by reference, so both must outlive every call to
    // it; each session gets a queue of its own.
    return [&client, &runtime](std::string relayURL, std::string bearer, platform::Uuid requestID,
                               TextProcessingMode mode, std::optional<std::string> clientAppBundleID) {
        RealtimeVivoraSessionConfiguration configuration{
            std::move(relayURL), std::move(bearer), requestID, mode, std::move(clientAppBundleID), "ru"};
        return std::static_pointer_cast<RealtimeVivoraStreamingSession>(RealtimeVivoraSession::make(
            std::move(configuration), client, runtime.makeSerialQueue("com.varnel.dictation.realtime-vivora"),
            runtime.scope()));
    };
}

RealtimeVivoraCaptureBridge::RealtimeVivoraCaptureBridge(SessionFactory sessionFactory,
                                                         concurrency::ServiceScope* scope,
                                                         concurrency::Executor& executor)
    : sessionFactory_(std::move(sessionFactory)), scope_(scope), executor_(executor) {}

concurrency::TaskHandle<void> RealtimeVivoraCaptureBridge::startTask(concurrency::Task<void> task) {
    // Handles of tasks spawned here are returned, but the cancel tasks started elsewhere ignore
    // them.
    if (scope_)
        return scope_->spawn(executor_, std::move(task));
    return concurrency::spawn(executor_, std::move(task));
}

void RealtimeVivoraCaptureBridge::ingest(std::vector<float> samples, double sampleRate) {
    if (samples.empty())
        return;
    const std::size_t frames = samples.size();
    std::shared_ptr<RealtimeVivoraStreamingSession> overflowed;
    concurrency::TaskHandle<void> abandonedDrain;
    {
        std::lock_guard lock(mutex_);
        // Once finishing or failed, new audio is dropped silently.
        if (configurationFailed_ || isFinishing_)
            return;
        if (session_) {
            // The chunk limit counts only chunks not yet taken (size minus head); the frame count
            // also includes chunks already handed to the session whose append has not finished.
            if (queuedFrames_ + frames <= kMaximumFrames && queuedChunks_.size() - queuedHead_ < kMaximumChunks) {
                queuedChunks_.push_back({std::move(samples), sampleRate});
                queuedFrames_ += frames;
                // A drain is started only when none is running; dequeueLocked clears drainTask_
                // when the queue empties, which lets this start the next one.
                if (!drainTask_.isValid())
                    startDrainLocked(session_);
                return;
            }
            configurationFailed_ = true;
            clearQueueLocked();
            abandonedDrain = std::exchange(drainTask_, {});
            // The session is kept installed so installSession cannot replace it and finish still
            // sees it; the cancel runs after the lock is released.
            overflowed = session_; // stays installed
        } else {
            // Before a session exists, overflow simply drops all staged audio and marks the bridge
            // failed; there is nothing to cancel yet.
            if (stagedFrames_ + frames > kMaximumFrames || stagedChunks_.size() >= kMaximumChunks) {
                configurationFailed_ = true;
                stagedChunks_.clear();
                stagedFrames_ = 0;
                return;
            }
            stagedChunks_.push_back({std::move(samples), sampleRate});
            stagedFrames_ += frames;
            return;
        }
    }
    abandonedDrain.cancel();
    startTask(cancelRealtimeSession(std::move(overflowed)));
}

void RealtimeVivoraCaptureBridge::installSession(std::string relayURL, std::string bearer, platform::Uuid requestID,
                                                 TextProcessingMode textProcessingMode,
                                                 std::optional<std::string> clientAppBundleID) {
    std::lock_guard lock(mutex_);
    // A second install, or one after a failure, is ignored, so the factory runs at most once per
    // bridge.
    if (session_ || configurationFailed_)
        return;
    session_ = sessionFactory_(std::move(relayURL), std::move(bearer), requestID, textProcessingMode,
                               std::move(clientAppBundleID));
    auto staged = std::exchange(stagedChunks_, {});
    stagedFrames_ = 0;
    startTask_ = startTask(startRealtimeSession(session_));
    // Staged chunks are moved in order behind anything already queued, and the start task is
    // spawned before the drain that appends them.
    for (auto& chunk : staged) {
        queuedFrames_ += chunk.samples.size();
        queuedChunks_.push_back(std::move(chunk));
    }
    // The drain runs only if the staged chunks left anything to take.
    if (queuedChunks_.size() > queuedHead_)
        startDrainLocked(session_);
}

void RealtimeVivoraCaptureBridge::startDrainLocked(std::shared_ptr<RealtimeVivoraStreamingSession> session) {
    drainTask_ = startTask(drainLoop(weak_from_this(), std::move(session)));
}

void RealtimeVivoraCaptureBridge::clearQueueLocked() {
    queuedChunks_.clear();
    queuedHead_ = 0;
    queuedFrames_ = 0;
}

std::optional<RealtimeVivoraCaptureBridge::StagedChunk> RealtimeVivoraCaptureBridge::dequeueLocked() {
    // An empty queue is reset, and the drain handle cleared under the same lock, so finish's wait
    // loop sees no drain once this returns.
    if (queuedHead_ >= queuedChunks_.size()) {
        clearQueueLocked();
        drainTask_ = {}; // the next ingest starts a new drain
        return std::nullopt;
    }
    auto chunk = std::move(queuedChunks_[queuedHead_]);
    ++queuedHead_;
    // Compaction runs only when the taken prefix is both large and at least half of the list: a
    // head of 64 with 100 entries is erased, while 64 with 200 is kept.
    if (queuedHead_ >= kBridgeCompactionThreshold && queuedHead_ * 2 >= queuedChunks_.size()) {
        queuedChunks_.erase(queuedChunks_.begin(), queuedChunks_.begin() + static_cast<std::ptrdiff_t>(queuedHead_));
        queuedHead_ = 0;
    }
    return chunk;
}

concurrency::Task<void>
RealtimeVivoraCaptureBridge::drainLoop(std::weak_ptr<RealtimeVivoraCaptureBridge> weakBridge,
                                       std::shared_ptr<RealtimeVivoraStreamingSession> session) {
    while (true) {
        std::optional<StagedChunk> chunk;
        {
            // The bridge is locked only inside each step, so a running drain never keeps a dropped
            // bridge alive.
            auto bridge = weakBridge.lock();
            if (!bridge)
                co_return;
            std::lock_guard lock(bridge->mutex_);
            // On cancellation the remaining queue is discarded and the drain handle cleared before
            // leaving.
            if (concurrency::isCancelled()) {
                bridge->clearQueueLocked();
                bridge->drainTask_ = {};
                co_return;
            }
            chunk = bridge->dequeueLocked();
        }
        if (!chunk)
            co_return;
        const std::size_t frames = chunk->samples.size();
        // The mutex is released before this await, so ingest can keep queueing while the session
        // appends.
        co_await session->append(std::move(chunk->samples), chunk->sampleRate);
        auto bridge = weakBridge.lock();
        if (!bridge)
            co_return;
        std::lock_guard lock(bridge->mutex_);
        // The frames are released only after the append completes; the minimum guards against
        // clearQueueLocked having zeroed the count meanwhile.
        bridge->queuedFrames_ -= std::min(frames, bridge->queuedFrames_);
    }
}

concurrency::Task<RealtimeVivoraResult> RealtimeVivoraCaptureBridge::finish() {
    // The extra reference keeps the bridge alive across the awaits below.
    auto self = shared_from_this();
    std::shared_ptr<RealtimeVivoraStreamingSession> session;
    concurrency::TaskHandle<void> start;
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        // Setting isFinishing_ first stops further ingests, so the drain loop below ends once the
        // current drain empties the queue.
        isFinishing_ = true;
        failed = configurationFailed_;
        session = session_;
        start = startTask_;
    }
    if (failed || !session)
        throw RealtimeVivoraError(RealtimeVivoraErrorCode::relayUnavailable);
    if (start.isValid())
        co_await start.finished();
    // The handle is read again on each pass, because a drain may end and another may start between
    // the snapshot and the wait.
    while (true) {
        concurrency::TaskHandle<void> drain;
        {
            std::lock_guard lock(mutex_);
            drain = drainTask_;
        }
        if (!drain.isValid())
            break;
        co_await drain.finished();
    }
    {
        std::lock_guard lock(mutex_);
        failed = configurationFailed_;
    }
    // A failure or cancel that came while this waited.
    if (failed)
        throw RealtimeVivoraError(RealtimeVivoraErrorCode::startupBufferExceeded);
    // Only reached with start done, the queue drained and no failure recorded meanwhile.
    co_return co_await session->finish(kFinishTimeout);
}

void RealtimeVivoraCaptureBridge::fail() {
    // Unlike cancel, a failure leaves isFinishing_ as it was; both stop further ingests through
    // configurationFailed_.
    tearDown(false);
}

void RealtimeVivoraCaptureBridge::cancel() {
    tearDown(true);
}

void RealtimeVivoraCaptureBridge::tearDown(bool finishing) {
    std::shared_ptr<RealtimeVivoraStreamingSession> session;
    concurrency::TaskHandle<void> drain;
    concurrency::TaskHandle<void> start;
    {
        std::lock_guard lock(mutex_);
        // All handles and the session are taken under the lock, then cancelled outside it.
        session = std::exchange(session_, nullptr);
        drain = std::exchange(drainTask_, {});
        start = std::exchange(startTask_, {});
        configurationFailed_ = true;
        if (finishing)
            isFinishing_ = true;
        stagedChunks_.clear();
        stagedFrames_ = 0;
        clearQueueLocked();
    }
    drain.cancel();
    start.cancel();
    // The session is cancelled in its own task because cancelling it must be awaited and tearDown
    // is synchronous.
    if (session)
        startTask(cancelRealtimeSession(std::move(session)));
}

} // namespace orvane
