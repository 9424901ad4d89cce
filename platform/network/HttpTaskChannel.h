#pragma once

#include "platform/network/HttpSession.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace orvane::platform {

// The hand-over between whatever produces a task's response (a network thread, a simulation) and the code that
// consumes it on its executor. Both sides may be on any thread. The producer publishes the head, offers body pieces
// and ends the task; the consumer asks for the head and reads pieces. When the consumer is `highWaterBytes` behind,
// offers are refused so the producer pauses, and the drained callback tells it to go on once half has been read.
// Every handler runs on the consumer's executor, in the order the events happened. Always held by a shared_ptr:
// posted deliveries keep it alive. Once the consumer has abandoned the channel (its owner went), nothing is posted to
// its executor any more and nothing already posted calls a handler: the executor may go right after.
class HttpTaskChannel : public std::enable_shared_from_this<HttpTaskChannel> {
public:
    static constexpr std::size_t kDefaultHighWaterBytes = 1 << 20;
    static constexpr std::size_t kMaximumReadBytes = 256 * 1024;

    HttpTaskChannel(concurrency::Executor& executor, HttpTaskDelegate delegate,
                    std::size_t highWaterBytes = kDefaultHighWaterBytes);
    HttpTaskChannel(const HttpTaskChannel&) = delete;
    HttpTaskChannel& operator=(const HttpTaskChannel&) = delete;

    const HttpTaskDelegate& delegate() const { return delegate_; }

    // Producer side.
    void publishResponse(HttpResponse response);
    // Takes all of `bytes` or nothing (false: the consumer is behind; wait for the drained callback).
    bool offerBody(std::string_view bytes);
    void finish();
    void fail(HttpError error);
    // Ends the task as cancelled unless it already ended; drops what was not read. True when it did.
    bool cancel();
    bool hasEnded() const;
    void setDrainedCallback(std::function<void()> callback);
    // Coalesced: at most one delivery is pending; it reports the latest totals.
    void reportUploadProgress(std::int64_t totalBytesSent, std::int64_t totalBytesExpected);
    void reportMetrics(HttpTaskMetrics metrics);
    // Runs `work` on the consumer's executor (a question to the consumer); dropped once the channel is abandoned.
    void postToConsumer(concurrency::Work work);

    // Consumer side.
    void receiveResponse(HttpResponseHandler handler);
    void read(HttpReadHandler handler);
    // The consumer is gone: ends the task as cancelled unless it already ended (true when it did), drops the handlers
    // and what was not read, and posts nothing from now on. Returns once no post to the executor is under way.
    bool abandon();

private:
    void deliverReadLocked(std::unique_lock<std::mutex>& lock);
    // Every post happens under the mutex, so that `abandon` returning means none is under way; a delivery that was
    // already posted checks on arrival that the consumer is still there.
    void postLocked(concurrency::Work work);

    concurrency::Executor& executor_;
    const HttpTaskDelegate delegate_;
    const std::size_t highWaterBytes_;

    mutable std::mutex mutex_;
    std::optional<HttpResponse> response_;
    std::optional<HttpError> error_;
    bool finished_ = false;
    std::atomic<bool> abandoned_{false};
    std::deque<std::string> chunks_;
    std::size_t bufferedBytes_ = 0;
    bool producerPaused_ = false;
    HttpResponseHandler responseHandler_;
    HttpReadHandler readHandler_;
    std::function<void()> drainedCallback_;

    std::atomic<std::int64_t> progressSent_{0};
    std::atomic<std::int64_t> progressExpected_{0};
    std::atomic<bool> progressPending_{false};
};

} // namespace orvane::platform
