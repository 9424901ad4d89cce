/*
 * Starts a loopback listener and turns its first decisive state change, or a timeout, into a
 * single boolean answer for the awaiting task. LoopbackReadyOnce holds the continuation. Whichever
 * of the state handler and the timer calls first takes it; later calls find it gone and do
 * nothing.
 */
#include "orvane/account/LoopbackListenerReadiness.h"

#include "concurrency/Continuation.h"

#include <mutex>
#include <optional>

namespace orvane {
namespace {

// The start's answer, given exactly once although the state handler and the timer may both try.
class LoopbackReadyOnce {
public:
    explicit LoopbackReadyOnce(concurrency::Continuation<bool> answer) : answer_(std::move(answer)) {}

    // The continuation is moved out under the lock and resumed after the lock is released, so a
    // second caller finds it empty and the resumed task never runs while the lock is held.
    void resume(bool ready) {
        std::optional<concurrency::Continuation<bool>> answer;
        {
            std::lock_guard lock(mutex_);
            if (!answer_) {
                return;
            }
            answer.swap(answer_);
        }
        answer->resume(ready);
    }

private:
    std::mutex mutex_;
    std::optional<concurrency::Continuation<bool>> answer_;
};

} // namespace

concurrency::Task<bool> startLoopbackListenerWhenReady(std::shared_ptr<platform::LoopbackListener> listener,
                                                       concurrency::SerialQueue& queue, concurrency::Duration timeout) {
    concurrency::Cancellable timer;
    auto begin = [&](concurrency::Continuation<bool> answer) {
        auto once = std::make_shared<LoopbackReadyOnce>(std::move(answer));
        listener->setStateHandler(
            [once](platform::LoopbackListenerState state, std::optional<platform::LoopbackError>) {
                if (state == platform::LoopbackListenerState::ready) {
                    once->resume(true);
                } else if (state != platform::LoopbackListenerState::setup) {
                    once->resume(false);
                }
            });
        listener->setNewConnectionHandler(
            [](std::shared_ptr<platform::LoopbackConnection> connection) { connection->cancel(); });
        listener->start(queue);
        timer = queue.postAfter(timeout, [once] { once->resume(false); });
    };
    const bool ready = co_await concurrency::withContinuation<bool>(begin);
    // Stops the timer once an answer exists; a timeout that still fires would find the answer
    // already taken.
    timer.cancel();
    co_return ready;
}

} // namespace orvane
