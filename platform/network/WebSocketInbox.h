#pragma once

#include "platform/network/WebSocket.h"

#include <deque>
#include <mutex>
#include <vector>

namespace orvane::platform {

// The consumer side of a WebSocket connection, shared by the implementations: the open state, received messages
// waiting for `receive`, and the terminal error. Producers (an I/O thread, a simulation) report; consumers ask; every
// handler runs on the consumer's executor. Messages that arrived before the connection ended are still delivered
// before its error. Always held by a shared_ptr.
class WebSocketInbox : public std::enable_shared_from_this<WebSocketInbox> {
public:
    static constexpr std::size_t kDefaultHighWaterBytes = 8 * 1024 * 1024;

    explicit WebSocketInbox(concurrency::Executor& executor, std::size_t highWaterBytes = kDefaultHighWaterBytes);

    concurrency::Executor& executor() const { return executor_; }

    // Producer side.
    void markOpen();
    void markClosing();
    void push(WebSocketMessage message);
    // False while the consumer has `highWaterBytes` waiting: stop reading until the resume callback runs.
    bool wantsMore() const;
    void setResumeCallback(std::function<void()> callback);
    // Ends the connection for the consumer. The first end wins.
    void end(WebSocketError error);
    void setPeerClose(std::uint16_t code, std::string reason);

    // Consumer side.
    WebSocketState state() const;
    void whenOpen(WebSocketCompletion completion);
    void receive(WebSocketReceiveHandler handler);
    std::optional<WebSocketError> terminalError() const;
    std::optional<std::uint16_t> peerCloseCode() const;
    std::string peerCloseReason() const;

    // Runs `completion` on the consumer's executor.
    void complete(WebSocketCompletion completion, std::optional<WebSocketError> error);

private:
    void deliverLocked(std::unique_lock<std::mutex>& lock);

    concurrency::Executor& executor_;
    const std::size_t highWaterBytes_;
    mutable std::mutex mutex_;
    WebSocketState state_ = WebSocketState::connecting;
    std::deque<WebSocketMessage> messages_;
    std::size_t queuedBytes_ = 0;
    bool producerPaused_ = false;
    std::optional<WebSocketError> error_;
    std::vector<WebSocketCompletion> openWaiters_;
    WebSocketReceiveHandler receiveHandler_;
    std::function<void()> resumeCallback_;
    std::optional<std::uint16_t> peerCloseCode_;
    std::string peerCloseReason_;
};

} // namespace orvane::platform
