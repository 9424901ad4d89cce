#include "concurrency/RealMainLoop.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace orvane::concurrency {

struct RealMainLoop::State {
    struct Timer {
        Work work;
        Cancellable handle;
    };
    using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

    // Cancelled ones too: their captures are then destroyed by the loop, outside the lock.
    void moveDueTimersLocked() {
        auto now = std::chrono::steady_clock::now();
        while (!timers.empty() && timers.begin()->first.first <= now) {
            auto node = timers.extract(timers.begin());
            ready.push_back([timer = std::move(node.mapped())]() mutable {
                if (!timer.handle.isCancelled())
                    timer.work();
            });
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Work> ready;
    std::map<Key, Timer> timers;
    std::uint64_t nextSequence = 0;
    bool stopping = false;
};

RealMainLoop::RealMainLoop(Clocks& clocks)
    : clocks_(clocks), thread_(std::this_thread::get_id()), state_(std::make_shared<State>()) {}

RealMainLoop::~RealMainLoop() = default;

void RealMainLoop::post(Work work, std::source_location) {
    auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        state->ready.push_back(std::move(work));
    }
    state->wake.notify_one();
}

Cancellable RealMainLoop::postAfter(Duration delay, Work work, std::source_location) {
    auto handle = Cancellable::make();
    auto due = std::chrono::steady_clock::now() + std::max(delay, Duration::zero());
    auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        state->timers.emplace(State::Key{due, state->nextSequence++}, State::Timer{std::move(work), handle});
    }
    state->wake.notify_one();
    return handle;
}

void RealMainLoop::run() {
    thread_.store(std::this_thread::get_id());
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    while (!state.stopping) {
        state.moveDueTimersLocked();
        if (!state.ready.empty()) {
            Work work = std::move(state.ready.front());
            state.ready.pop_front();
            lock.unlock();
            work();
            work = nullptr; // destroy captures outside the lock
            lock.lock();
            continue;
        }
        if (state.timers.empty()) {
            state.wake.wait(lock);
        } else {
            const auto due = state.timers.begin()->first.first; // not a reference into the map, which may change
            state.wake.wait_until(lock, due);
        }
    }
    state.stopping = false;
}

void RealMainLoop::stop() {
    auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
    }
    state->wake.notify_all();
}

} // namespace orvane::concurrency
