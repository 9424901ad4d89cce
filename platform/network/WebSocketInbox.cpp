/*
 * Keeps one connection's consumer-facing state under a single mutex: producers move the state from
 * connecting to open, closing and closed, queue messages and set the terminal error, while
 * consumers register open waiters and one pending receive handler. deliverLocked pairs that
 * handler with the oldest message, or with the error once the queue is empty, and every handler is
 * posted to the executor, never called in place. Queued bytes drive back-pressure against the
 * high-water mark.
 */
#include "platform/network/WebSocketInbox.h"

namespace orvane::platform {

// The mark is clamped to at least 1 so that an empty queue always reports wantsMore; with 0, the
// test 0 < 0 would keep the producer stopped.
WebSocketInbox::WebSocketInbox(concurrency::Executor& executor, std::size_t highWaterBytes)
    : executor_(executor), highWaterBytes_(std::max<std::size_t>(highWaterBytes, 1)) {}

void WebSocketInbox::markOpen() {
    std::vector<WebSocketCompletion> waiters;
    {
        std::lock_guard lock(mutex_);
        // Only the first transition out of connecting completes the waiters; a later call, or one
        // made after closing or end, does nothing.
        if (state_ != WebSocketState::connecting)
            return;
        state_ = WebSocketState::open;
        waiters.swap(openWaiters_);
    }
    for (auto& waiter : waiters)
        complete(std::move(waiter), std::nullopt);
}

void WebSocketInbox::markClosing() {
    std::lock_guard lock(mutex_);
    if (state_ == WebSocketState::open || state_ == WebSocketState::connecting)
        state_ = WebSocketState::closing;
}

void WebSocketInbox::push(WebSocketMessage message) {
    std::unique_lock lock(mutex_);
    // After end, late messages are dropped without touching the byte count. Example: with the 8
    // MiB default, 7 MiB queued plus a 2 MiB message gives 9 MiB, so the producer is marked
    // paused.
    if (error_)
        return;
    queuedBytes_ += message.data.size();
    messages_.push_back(std::move(message));
    if (queuedBytes_ >= highWaterBytes_)
        producerPaused_ = true;
    deliverLocked(lock);
}

bool WebSocketInbox::wantsMore() const {
    std::lock_guard lock(mutex_);
    return queuedBytes_ < highWaterBytes_;
}

void WebSocketInbox::setResumeCallback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    resumeCallback_ = std::move(callback);
}

void WebSocketInbox::end(WebSocketError error) {
    std::vector<WebSocketCompletion> waiters;
    {
        std::unique_lock lock(mutex_);
        if (error_)
            return;
        error_ = std::move(error);
        state_ = WebSocketState::closed;
        waiters.swap(openWaiters_);
        deliverLocked(lock);
    }
    for (auto& waiter : waiters)
        complete(std::move(waiter), *error_);
}

void WebSocketInbox::setPeerClose(std::uint16_t code, std::string reason) {
    std::lock_guard lock(mutex_);
    if (!peerCloseCode_) {
        peerCloseCode_ = code;
        peerCloseReason_ = std::move(reason);
    }
}

WebSocketState WebSocketInbox::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void WebSocketInbox::whenOpen(WebSocketCompletion completion) {
    std::unique_lock lock(mutex_);
    if (error_) {
        auto error = *error_;
        lock.unlock();
        complete(std::move(completion), std::move(error));
    } else if (state_ == WebSocketState::connecting) {
        openWaiters_.push_back(std::move(completion));
    } else {
        lock.unlock();
        complete(std::move(completion), std::nullopt);
    }
}

void WebSocketInbox::receive(WebSocketReceiveHandler handler) {
    std::unique_lock lock(mutex_);
    receiveHandler_.swap(handler); // a replaced handler dies after the lock is released
    deliverLocked(lock);
}

std::optional<WebSocketError> WebSocketInbox::terminalError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::optional<std::uint16_t> WebSocketInbox::peerCloseCode() const {
    std::lock_guard lock(mutex_);
    return peerCloseCode_;
}

std::string WebSocketInbox::peerCloseReason() const {
    std::lock_guard lock(mutex_);
    return peerCloseReason_;
}

void WebSocketInbox::complete(WebSocketCompletion completion, std::optional<WebSocketError> error) {
    if (!completion)
        return;
    executor_.post(
        [completion = std::move(completion), error = std::move(error)]() mutable { completion(std::move(error)); });
}

void WebSocketInbox::deliverLocked(std::unique_lock<std::mutex>& lock) {
    if (!receiveHandler_)
        return;
    if (!messages_.empty()) {
        WebSocketMessage message = std::move(messages_.front());
        messages_.pop_front();
        queuedBytes_ -= message.data.size();
        executor_.post([handler = std::move(receiveHandler_), message = std::move(message)]() mutable {
            handler(std::move(message));
        });
        receiveHandler_ = nullptr;
        // Resuming only below half the mark keeps the producer from flapping: with 8 MiB, a paused
        // producer resumes once deliveries bring the queue under 4 MiB. The callback is copied and
        // called with the lock released, so it can call back into the inbox without deadlocking on
        // the non-recursive mutex.
        if (producerPaused_ && queuedBytes_ < highWaterBytes_ / 2 && resumeCallback_) {
            producerPaused_ = false;
            auto callback = resumeCallback_;
            lock.unlock();
            callback();
            lock.lock();
        }
        return;
    }
    if (error_) {
        executor_.post(
            [handler = std::move(receiveHandler_), error = *error_]() mutable { handler(std::unexpected(error)); });
        receiveHandler_ = nullptr;
    }
}

} // namespace orvane::platform
