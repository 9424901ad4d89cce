#include "concurrency/TimerThread.h"

#include "concurrency/ThreadName.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace orvane::concurrency {

namespace {

// steady_clock is CLOCK_MONOTONIC on Linux, the clock of the timer descriptor.
timespec toTimespec(std::chrono::steady_clock::time_point instant) {
    const auto since = instant.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}

int descriptorOrAbort(int descriptor) {
    if (descriptor < 0)
        std::abort(); // out of descriptors at start-up: no timer could ever fire
    return descriptor;
}

} // namespace

TimerThread::TimerThread()
    : timerDescriptor_(descriptorOrAbort(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))),
      stopDescriptor_(descriptorOrAbort(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {}

TimerThread::~TimerThread() {
    shutdown();
    ::close(timerDescriptor_);
    ::close(stopDescriptor_);
}

void TimerThread::schedule(Duration delay, Duration leeway, Cancellable handle, Work fire, const void* owner) {
    const auto due = std::chrono::steady_clock::now() + std::max(delay, Duration::zero());
    std::map<Key, Timer> dropped;
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    const Key key{due, nextSequence_++};
    const auto latest = due + std::max(leeway, Duration::zero());
    timers_.emplace(key, Timer{std::move(fire), std::move(handle), owner, latest});
    latest_.emplace(Key{latest, key.second}, due);
    // A cancelled timer behind a live one would otherwise stay, captures and all, until its deadline (days away for
    // some): once the timers have doubled since the last sweep, the cancelled ones go.
    if (timers_.size() >= sweepAt_) {
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second.handle.isCancelled())
                eraseLocked(it++, dropped);
            else
                ++it;
        }
        sweepAt_ = std::max(kFirstSweep, 2 * timers_.size());
    }
    rearmLocked(dropped);
    if (!thread_.joinable())
        thread_ = std::thread([this] {
            nameCurrentThread("timers");
            loop();
        });
}

void TimerThread::dropOwner(const void* owner) {
    std::map<Key, Timer> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.owner == owner)
            eraseLocked(it++, dropped);
        else
            ++it;
    }
    rearmLocked(dropped);
}

void TimerThread::shutdown() {
    std::map<Key, Timer> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        const std::uint64_t one = 1;
        (void)!::write(stopDescriptor_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    dropped.swap(timers_);
    latest_.clear();
}

// The dropped timer goes with `into`, outside the lock: its captures may take locks of their own.
void TimerThread::eraseLocked(std::map<Key, Timer>::iterator it, std::map<Key, Timer>& into) {
    latest_.erase(Key{it->second.latest, it->first.second});
    into.insert(timers_.extract(it));
}

void TimerThread::rearmLocked(std::map<Key, Timer>& into) {
    while (!latest_.empty()) {
        const auto first = latest_.begin();
        const auto timer = timers_.find(Key{first->second, first->first.second});
        if (!timer->second.handle.isCancelled())
            break;
        eraseLocked(timer, into);
    }
    const std::optional<Instant> wanted =
        latest_.empty() ? std::nullopt : std::optional<Instant>(latest_.begin()->first.first);
    if (wanted == armedFor_)
        return;
    itimerspec setting{};
    if (wanted) {
        setting.it_value = toTimespec(*wanted);
        if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0)
            setting.it_value.tv_nsec = 1; // zero would disarm
    }
    ::timerfd_settime(timerDescriptor_, TFD_TIMER_ABSTIME, &setting, nullptr);
    armedFor_ = wanted;
}

void TimerThread::waitForEvent() {
    std::array<pollfd, 2> watched{pollfd{timerDescriptor_, POLLIN, 0}, pollfd{stopDescriptor_, POLLIN, 0}};
    while (::poll(watched.data(), watched.size(), -1) < 0 && errno == EINTR) {
    }
    std::uint64_t expirations = 0;
    (void)!::read(timerDescriptor_, &expirations, sizeof expirations);
}

void TimerThread::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::map<Key, Timer> dropped;
        rearmLocked(dropped);
        if (!dropped.empty()) {
            lock.unlock();
            dropped.clear(); // captures go outside the lock
            lock.lock();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (latest_.empty() || latest_.begin()->first.first > now) {
            lock.unlock();
            waitForEvent();
            lock.lock();
            continue;
        }
        // Every timer due by now fires, in order: those with leeway left ride along with the one that woke the thread.
        // Timers set meanwhile for later wait for the next wake-up.
        while (!stopping_ && !timers_.empty() && timers_.begin()->first.first <= now) {
            std::map<Key, Timer> fired;
            eraseLocked(timers_.begin(), fired);
            lock.unlock();
            auto& timer = fired.begin()->second;
            if (!timer.handle.isCancelled())
                timer.fire();
            fired.clear(); // destroy captures outside the lock
            lock.lock();
        }
    }
}

} // namespace orvane::concurrency
