/*
 * Passes one task's head, body bytes and end from a producer to a consumer across threads. The
 * producer calls `publishResponse`, then `offerBody`, and ends with `finish` or `fail`. The
 * consumer calls `receiveResponse` and `read`, and every handler runs later on the executor
 * through `postLocked`. All state sits under `mutex_`; the first of finish, fail, cancel or
 * abandon decides the end, and later ones are ignored. When the buffer is full the producer is
 * refused, and the drained callback resumes it once reads bring the buffer down to half.
 */
#include "platform/network/HttpTaskChannel.h"

namespace orvane::platform {

// The floor of 1 matters: with a high-water mark of 0, `bufferedBytes_ >= 0` would refuse every
// chunk.
HttpTaskChannel::HttpTaskChannel(concurrency::Executor& executor, HttpTaskDelegate delegate, std::size_t highWaterBytes)
    : executor_(executor), delegate_(std::move(delegate)), highWaterBytes_(std::max<std::size_t>(highWaterBytes, 1)) {}

void HttpTaskChannel::publishResponse(HttpResponse response) {
    std::unique_lock lock(mutex_);
    // The first head wins; a head after the end is dropped.
    if (response_ || error_ || finished_)
        return;
    response_ = std::move(response);
    if (responseHandler_)
        postLocked(
            [handler = std::move(responseHandler_), response = *response_]() mutable { handler(std::move(response)); });
    responseHandler_ = nullptr;
}

bool HttpTaskChannel::offerBody(std::string_view bytes) {
    std::unique_lock lock(mutex_);
    // Reporting the bytes as taken lets the producer finish instead of waiting for a drain that
    // will never come.
    if (error_ || finished_)
        return true; // nobody will read it; let the producer run to its end
    if (bytes.empty())
        return true;
    // The check happens before appending, so the buffer can overshoot. With a mark of 64 KiB and
    // 60 KiB buffered, a 16 KiB chunk is accepted; the next offer is refused and not stored, so
    // the producer must offer it again after the drained callback.
    if (bufferedBytes_ >= highWaterBytes_) {
        producerPaused_ = true;
        return false;
    }
    chunks_.emplace_back(bytes);
    bufferedBytes_ += bytes.size();
    if (readHandler_)
        deliverReadLocked(lock);
    return true;
}

void HttpTaskChannel::finish() {
    std::unique_lock lock(mutex_);
    if (error_ || finished_)
        return;
    finished_ = true;
    if (responseHandler_) {
        // A producer that ends without a head is broken; never leave the consumer waiting.
        postLocked([handler = std::move(responseHandler_)]() mutable {
            handler(std::unexpected(HttpError::urlLoading(HttpErrorCode::badServerResponse, "no response")));
        });
        responseHandler_ = nullptr;
    }
    // Buffered chunks are still delivered first; the end-of-body read comes only once they are
    // gone.
    if (readHandler_)
        deliverReadLocked(lock);
}

void HttpTaskChannel::fail(HttpError error) {
    std::unique_lock lock(mutex_);
    if (error_ || finished_)
        return;
    error_ = std::move(error);
    // Once a head has been published, the error reaches the consumer through `read` instead.
    if (responseHandler_ && !response_) {
        postLocked(
            [handler = std::move(responseHandler_), error = *error_]() mutable { handler(std::unexpected(error)); });
        responseHandler_ = nullptr;
    }
    if (readHandler_)
        deliverReadLocked(lock);
}

// Clearing the buffer first makes the pending read get `cancelled` at once, not after the leftover
// bytes. The lock is released because `fail` takes the mutex itself.
bool HttpTaskChannel::cancel() {
    std::unique_lock lock(mutex_);
    if (error_ || finished_)
        return false;
    chunks_.clear();
    bufferedBytes_ = 0;
    lock.unlock();
    fail(HttpError::cancelledError());
    return true;
}

bool HttpTaskChannel::hasEnded() const {
    std::lock_guard lock(mutex_);
    return error_.has_value() || finished_;
}

void HttpTaskChannel::setDrainedCallback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    drainedCallback_ = std::move(callback);
}

void HttpTaskChannel::reportUploadProgress(std::int64_t totalBytesSent, std::int64_t totalBytesExpected) {
    if (!delegate_.didSendBodyData)
        return;
    progressSent_.store(totalBytesSent, std::memory_order_relaxed);
    progressExpected_.store(totalBytesExpected, std::memory_order_relaxed);
    // Only the report that sets the flag posts work, and that work clears the flag before reading
    // the totals. Reports of 10, 20 and 30 bytes made before it runs therefore yield one call with
    // 30.
    if (progressPending_.exchange(true, std::memory_order_acq_rel))
        return;
    std::lock_guard lock(mutex_);
    postLocked([self = shared_from_this()] {
        self->progressPending_.store(false, std::memory_order_release);
        self->delegate_.didSendBodyData(self->progressSent_.load(std::memory_order_relaxed),
                                        self->progressExpected_.load(std::memory_order_relaxed));
    });
}

void HttpTaskChannel::reportMetrics(HttpTaskMetrics metrics) {
    if (!delegate_.didFinishCollectingMetrics)
        return;
    std::lock_guard lock(mutex_);
    postLocked([self = shared_from_this(), metrics = std::move(metrics)] {
        self->delegate_.didFinishCollectingMetrics(metrics);
    });
}

void HttpTaskChannel::postToConsumer(concurrency::Work work) {
    std::lock_guard lock(mutex_);
    postLocked(std::move(work));
}

void HttpTaskChannel::receiveResponse(HttpResponseHandler handler) {
    std::unique_lock lock(mutex_);
    // The head is copied out of `response_`, so it stays stored and the handler can be swapped in
    // again.
    if (response_) {
        postLocked([handler = std::move(handler), response = *response_]() mutable { handler(std::move(response)); });
    } else if (error_) {
        postLocked([handler = std::move(handler), error = *error_]() mutable { handler(std::unexpected(error)); });
    } else if (finished_) {
        postLocked([handler = std::move(handler)]() mutable {
            handler(std::unexpected(HttpError::urlLoading(HttpErrorCode::badServerResponse, "no response")));
        });
    } else {
        responseHandler_.swap(handler); // a replaced handler dies after the lock is released
    }
}

void HttpTaskChannel::read(HttpReadHandler handler) {
    std::unique_lock lock(mutex_);
    // With nothing buffered and no end yet, the handler just waits in `readHandler_` until the
    // producer calls in.
    readHandler_.swap(handler); // a replaced handler dies after the lock is released
    deliverReadLocked(lock);
}

bool HttpTaskChannel::abandon() {
    HttpResponseHandler responseHandler;
    HttpReadHandler readHandler;
    std::function<void()> drainedCallback;
    std::unique_lock lock(mutex_);
    // The flag is set before anything else, so work already queued on the executor sees it and
    // does nothing. The return value tells whether this call ended a running task.
    abandoned_.store(true, std::memory_order_release);
    const bool wasRunning = !error_ && !finished_;
    if (wasRunning)
        error_ = HttpError::cancelledError();
    chunks_.clear();
    bufferedBytes_ = 0;
    // The handlers belong to the consumer: they die here, on its side, after the lock is released.
    responseHandler.swap(responseHandler_);
    readHandler.swap(readHandler_);
    drainedCallback.swap(drainedCallback_);
    lock.unlock();
    return wasRunning;
}

// The flag is checked when posting and again when the work runs, which covers work queued just
// before `abandon`.
void HttpTaskChannel::postLocked(concurrency::Work work) {
    if (abandoned_.load(std::memory_order_relaxed))
        return;
    executor_.post([self = shared_from_this(), work = std::move(work)]() mutable {
        if (!self->abandoned_.load(std::memory_order_acquire))
            work();
    });
}

// Hands buffered bytes (or the end, or the error once every byte before it was read) to the pending read.
void HttpTaskChannel::deliverReadLocked(std::unique_lock<std::mutex>& lock) {
    if (!readHandler_)
        return;
    if (!chunks_.empty()) {
        std::string piece = std::move(chunks_.front());
        chunks_.pop_front();
        // The first chunk is always taken whole; following chunks are added while the total stays
        // within `kMaximumReadBytes`. Were that 64 KiB, chunks of 20, 30 and 20 KiB would give a
        // 50 KiB piece and leave 20.
        while (!chunks_.empty() && piece.size() + chunks_.front().size() <= kMaximumReadBytes) {
            piece += chunks_.front();
            chunks_.pop_front();
        }
        bufferedBytes_ -= piece.size();
        postLocked([handler = std::move(readHandler_), piece = std::move(piece)]() mutable {
            handler(std::optional<std::string>(std::move(piece)));
        });
        readHandler_ = nullptr;
        // The callback is copied and called without the lock, so it can call `offerBody`, which
        // takes the mutex. The lock is taken again afterwards because the caller's lock expects to
        // be held.
        if (producerPaused_ && bufferedBytes_ <= highWaterBytes_ / 2 && drainedCallback_) {
            producerPaused_ = false;
            auto callback = drainedCallback_;
            lock.unlock();
            callback();
            lock.lock();
        }
        return;
    }
    // An error or the end is only handed over once the buffer is empty, so every byte that arrived
    // before it is read first.
    if (error_) {
        postLocked([handler = std::move(readHandler_), error = *error_]() mutable { handler(std::unexpected(error)); });
        readHandler_ = nullptr;
    } else if (finished_) {
        postLocked([handler = std::move(readHandler_)]() mutable { handler(std::optional<std::string>()); });
        readHandler_ = nullptr;
    }
}

} // namespace orvane::platform
