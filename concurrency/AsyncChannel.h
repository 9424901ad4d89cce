#pragma once

// A stream of values from any number of producers to one consumer task. Copies share one channel.
// Unbounded by default; a bounded channel makes `co_await send(v)` wait while it is full (back-pressure) and
// `trySend` refuse; a sender whose task is cancelled while it waits gives up with its value refused. After `finish()`
// the consumer drains what is buffered and then gets nullopt; a consumer whose task is cancelled while waiting also
// gets nullopt.

#include "concurrency/TaskContext.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

namespace orvane::concurrency {

template <class T>
class AsyncChannel {
private:
    struct PendingSend {
        explicit PendingSend(T v) : value(std::move(v)) {}
        std::optional<T> value;
        bool accepted = false;
        detail::Waiter waiter{};
    };
    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        std::deque<std::shared_ptr<PendingSend>> senders;
        std::optional<detail::Waiter> consumer;
        std::size_t capacity = 0;
        bool finished = false;
    };

public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    explicit AsyncChannel(std::size_t capacity = kUnbounded) : state_(std::make_shared<State>()) {
        assert(capacity > 0);
        state_->capacity = capacity;
    }

    // Non-blocking; false when the channel is finished or full (the value is dropped).
    bool trySend(T value) const {
        std::optional<detail::Waiter> consumer;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished || state_->buffer.size() >= state_->capacity)
                return false;
            state_->buffer.push_back(std::move(value));
            consumer = takeConsumerLocked();
        }
        wake(consumer);
        return true;
    }

    void finish() const {
        std::optional<detail::Waiter> consumer;
        std::deque<std::shared_ptr<PendingSend>> senders;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished)
                return;
            state_->finished = true;
            consumer = takeConsumerLocked();
            senders.swap(state_->senders);
        }
        wake(consumer);
        for (auto& sender : senders)
            detail::resumeOn(*sender->waiter.executor, sender->waiter.handle);
    }

    bool isFinished() const {
        std::lock_guard lock(state_->mutex);
        return state_->finished;
    }
    std::size_t bufferedCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->buffer.size();
    }

    // `co_await send(v)`: true once buffered, false if the channel finished or the sending task was cancelled first.
    class SendAwaiter {
    public:
        SendAwaiter(std::shared_ptr<State> state, T value)
            : state_(std::move(state)), pending_(std::make_shared<PendingSend>(std::move(value))) {}
        bool await_ready() {
            std::optional<detail::Waiter> consumer;
            bool done = false;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->finished) {
                    done = true;
                } else if (state_->buffer.size() < state_->capacity) {
                    state_->buffer.push_back(std::move(*pending_->value));
                    pending_->accepted = true;
                    consumer = takeConsumer(*state_);
                    done = true;
                }
            }
            wake(consumer);
            return done;
        }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle) {
            auto& task = handle.promise();
            {
                std::lock_guard lock(state_->mutex);
                if (state_->finished)
                    return false;
                pending_->waiter = detail::Waiter{handle, task.executor};
                state_->senders.push_back(pending_);
            }
            // A cancelled sender leaves the line unless a taken value or finish() already released it; whoever
            // removes it from the line resumes it, so it resumes exactly once.
            if (task.cancellation) {
                cancellation_ = task.cancellation;
                handler_ = task.cancellation->addHandler([state = state_, pending = pending_] {
                    {
                        std::lock_guard lock(state->mutex);
                        auto it = std::find(state->senders.begin(), state->senders.end(), pending);
                        if (it == state->senders.end())
                            return;
                        state->senders.erase(it);
                    }
                    detail::resumeOn(*pending->waiter.executor, pending->waiter.handle);
                });
            }
            return true;
        }
        bool await_resume() {
            if (cancellation_)
                cancellation_->removeHandler(handler_);
            return pending_->accepted;
        }

    private:
        std::shared_ptr<State> state_;
        std::shared_ptr<PendingSend> pending_;
        std::shared_ptr<CancellationState> cancellation_;
        CancellationState::HandlerId handler_ = CancellationState::kNoHandler;
    };
    SendAwaiter send(T value) const { return SendAwaiter(state_, std::move(value)); }

    // `co_await next()`: the next value, or nullopt when finished and drained, or when the consumer is cancelled.
    class NextAwaiter {
    public:
        explicit NextAwaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready() { return takeAvailable(); }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle) {
            auto& task = handle.promise();
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->buffer.empty() || state_->finished)
                    return false;
                assert(!state_->consumer && "an AsyncChannel has a single consumer");
                state_->consumer = detail::Waiter{handle, task.executor};
            }
            if (task.cancellation) {
                cancellation_ = task.cancellation;
                auto state = state_;
                handler_ = task.cancellation->addHandler([state] {
                    std::optional<detail::Waiter> consumer;
                    {
                        std::lock_guard lock(state->mutex);
                        consumer = takeConsumer(*state);
                    }
                    wake(consumer);
                });
            }
            return true;
        }
        std::optional<T> await_resume() {
            if (cancellation_)
                cancellation_->removeHandler(handler_);
            if (!value_)
                takeAvailable();
            return std::move(value_);
        }

    private:
        // Takes a buffered value (admitting a waiting sender into the freed slot); true when the await is over.
        bool takeAvailable() {
            std::shared_ptr<PendingSend> admitted;
            bool over;
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->buffer.empty()) {
                    value_ = std::move(state_->buffer.front());
                    state_->buffer.pop_front();
                    if (!state_->senders.empty()) {
                        admitted = std::move(state_->senders.front());
                        state_->senders.pop_front();
                        state_->buffer.push_back(std::move(*admitted->value));
                        admitted->accepted = true;
                    }
                }
                over = value_.has_value() || state_->finished;
            }
            if (admitted)
                detail::resumeOn(*admitted->waiter.executor, admitted->waiter.handle);
            return over;
        }

        std::shared_ptr<State> state_;
        std::optional<T> value_;
        std::shared_ptr<CancellationState> cancellation_;
        CancellationState::HandlerId handler_ = CancellationState::kNoHandler;
    };
    NextAwaiter next() const { return NextAwaiter(state_); }

private:
    static std::optional<detail::Waiter> takeConsumer(State& state) {
        std::optional<detail::Waiter> consumer;
        consumer.swap(state.consumer);
        return consumer;
    }
    std::optional<detail::Waiter> takeConsumerLocked() const { return takeConsumer(*state_); }
    static void wake(const std::optional<detail::Waiter>& waiter) {
        if (waiter)
            detail::resumeOn(*waiter->executor, waiter->handle);
    }

    std::shared_ptr<State> state_;
};

} // namespace orvane::concurrency
