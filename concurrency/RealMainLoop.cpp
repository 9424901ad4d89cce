#include "concurrency/RealMainLoop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace orvane::concurrency {

struct RealMainLoop::State {
    using Instant = std::chrono::steady_clock::time_point;
    using Key = std::pair<Instant, std::uint64_t>;
    struct Timer {
        Work work;
        Cancellable handle;
        Instant latest;
    };

    // Every timer due by `now` runs, in deadline order: a timer with leeway left rides along with whatever woke the
    // loop. Cancelled ones too: their captures are then destroyed by the loop, outside the lock.
    void moveDueTimersLocked(Instant now) {
        while (!timers.empty() && timers.begin()->first.first <= now)
            moveLocked(timers.begin());
    }

    // Cancelled timers that would set the wake-up go the same way (to be destroyed by the loop when it next runs),
    // so that it never waits for one of them.
    void dropCancelledWakeUpsLocked() {
        while (!latest.empty()) {
            const auto timer = timers.find(Key{latest.begin()->second, latest.begin()->first.second});
            if (!timer->second.handle.isCancelled())
                return;
            moveLocked(timer);
        }
    }

    void moveLocked(std::map<Key, Timer>::iterator it) {
        auto node = timers.extract(it);
        latest.erase(Key{node.mapped().latest, node.key().second});
        ready.push_back([timer = std::move(node.mapped())]() mutable {
            if (!timer.handle.isCancelled())
                timer.work();
        });
    }

    // Adds a timer; true when the loop now has to wake earlier than it planned.
    bool addLocked(Instant due, Duration leeway, Work work, Cancellable handle) {
        dropCancelledWakeUpsLocked();
        const bool earlier = latest.empty() || due + leeway < latest.begin()->first.first;
        const Key key{due, nextSequence++};
        timers.emplace(key, Timer{std::move(work), std::move(handle), due + leeway});
        latest.emplace(Key{due + leeway, key.second}, due);
        sweepCancelledLocked();
        return earlier;
    }

    // A cancelled timer behind a live one would otherwise stay, captures and all, until its deadline (days away for
    // some): once the timers have doubled since the last sweep, the cancelled ones go the same way.
    void sweepCancelledLocked() {
        if (timers.size() < sweepAt)
            return;
        for (auto it = timers.begin(); it != timers.end();) {
            if (it->second.handle.isCancelled())
                moveLocked(it++);
            else
                ++it;
        }
        sweepAt = std::max(kFirstSweep, 2 * timers.size());
    }
    static constexpr std::size_t kFirstSweep = 64;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Work> ready;
    // By deadline, then by scheduling order: the firing order.
    std::map<Key, Timer> timers;
    // The same timers by (latest deadline, sequence), with their deadline: when the loop wakes.
    std::map<Key, Instant> latest;
    std::size_t sweepAt = kFirstSweep;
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

Cancellable RealMainLoop::postAfter(Duration delay, Work work, std::source_location where) {
    auto handle = Cancellable::make();
    postTimerFiring(delay, Duration::zero(), std::move(work), handle, where);
    return handle;
}

void RealMainLoop::postTimerFiring(Duration delay, Duration leeway, Work work, Cancellable handle,
                                   std::source_location) {
    auto due = std::chrono::steady_clock::now() + std::max(delay, Duration::zero());
    auto state = state_;
    bool earlier = false;
    {
        std::lock_guard lock(state->mutex);
        earlier = state->addLocked(due, std::max(leeway, Duration::zero()), std::move(work), std::move(handle));
    }
    // A timer behind the earliest wake-up changes nothing the loop waits for: no need to wake it.
    if (earlier)
        state->wake.notify_one();
}

void RealMainLoop::run() {
    thread_.store(std::this_thread::get_id());
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    while (!state.stopping) {
        // Timers run when something woke the loop: work, or a timer at the end of its leeway; a spurious wake-up of
        // the condition variable fires nothing early.
        const auto now = std::chrono::steady_clock::now();
        if (!state.ready.empty() || (!state.latest.empty() && state.latest.begin()->first.first <= now))
            state.moveDueTimersLocked(now);
        if (!state.ready.empty()) {
            Work work = std::move(state.ready.front());
            state.ready.pop_front();
            lock.unlock();
            work();
            work = nullptr; // destroy captures outside the lock
            lock.lock();
            continue;
        }
        state.dropCancelledWakeUpsLocked();
        if (!state.ready.empty())
            continue;
        if (state.timers.empty()) {
            state.wake.wait(lock);
        } else {
            const auto wakeAt = state.latest.begin()->first.first; // not a reference into the map, which may change
            state.wake.wait_until(lock, wakeAt);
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
