#include "concurrency/RealTimeRuntime.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <time.h>

namespace orvane::concurrency {

namespace {

Duration readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The queue and timer list shared by the real main loop and the serial queues.
class LoopCore {
public:
    explicit LoopCore(Clocks& clocks) : clocks_(clocks) {}

    void post(Work work) {
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(work));
        }
        wake_.notify_one();
    }

    Cancellable postAfter(Duration delay, Work work) {
        auto handle = Cancellable::make();
        auto due = std::chrono::steady_clock::now() + std::max(delay, Duration::zero());
        {
            std::lock_guard lock(mutex_);
            timers_.emplace(std::pair{due, nextSequence_++}, Timer{std::move(work), handle});
        }
        wake_.notify_one();
        return handle;
    }

    // Runs work until `stop()`; returns with the stop flag cleared so the loop can be run again.
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            moveDueTimersLocked();
            if (!ready_.empty()) {
                Work work = std::move(ready_.front());
                ready_.pop_front();
                lock.unlock();
                work();
                work = nullptr; // destroy captures outside the lock
                lock.lock();
                continue;
            }
            if (timers_.empty())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, timers_.begin()->first.first);
        }
        stopping_ = false;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
    }

    Clocks& clocks() { return clocks_; }

private:
    struct Timer {
        Work work;
        Cancellable handle;
    };
    using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

    void moveDueTimersLocked() {
        auto now = std::chrono::steady_clock::now();
        while (!timers_.empty() && timers_.begin()->first.first <= now) {
            auto node = timers_.extract(timers_.begin());
            if (!node.mapped().handle.isCancelled()) {
                ready_.push_back([timer = std::move(node.mapped())]() mutable {
                    if (!timer.handle.isCancelled())
                        timer.work();
                });
            }
        }
    }

    Clocks& clocks_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> ready_;
    std::map<Key, Timer> timers_;
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;
};

class RealMainExecutor final : public MainExecutor {
public:
    explicit RealMainExecutor(Clocks& clocks) : core_(clocks), thread_(std::this_thread::get_id()) {}

    void post(Work work) override { core_.post(std::move(work)); }
    Cancellable postAfter(Duration delay, Work work) override { return core_.postAfter(delay, std::move(work)); }
    bool isCurrent() const override { return std::this_thread::get_id() == thread_.load(); }
    Clocks& clocks() override { return core_.clocks(); }

    void run() override {
        thread_.store(std::this_thread::get_id());
        core_.run();
    }
    void stop() override { core_.stop(); }

private:
    LoopCore core_;
    std::atomic<std::thread::id> thread_;
};

class ThreadSerialQueue final : public SerialQueue {
public:
    ThreadSerialQueue(Clocks& clocks, std::string label) : core_(clocks), label_(std::move(label)) {
        worker_ = std::thread([this] { core_.run(); });
    }
    ~ThreadSerialQueue() override {
        core_.stop();
        worker_.join();
    }

    const std::string& label() const override { return label_; }
    void post(Work work) override { core_.post(std::move(work)); }
    Cancellable postAfter(Duration delay, Work work) override { return core_.postAfter(delay, std::move(work)); }
    bool isCurrent() const override { return std::this_thread::get_id() == worker_.get_id(); }
    Clocks& clocks() override { return core_.clocks(); }

    void sync(Work work) override {
        if (isCurrent()) {
            work();
            return;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        core_.post([&work, &done] {
            try {
                work();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        finished.get();
    }

private:
    LoopCore core_;
    std::string label_;
    std::thread worker_;
};

} // namespace

ContinuousInstant RealClocks::continuousNow() const {
    return ContinuousInstant(readClock(CLOCK_BOOTTIME));
}
UptimeInstant RealClocks::uptime() const {
    return UptimeInstant(readClock(CLOCK_MONOTONIC));
}
WallInstant RealClocks::wallNow() const {
    return std::chrono::system_clock::now();
}
void RealClocks::blockingSleep(Duration duration) {
    std::this_thread::sleep_for(duration);
}

RealTimeRuntime::RealTimeRuntime() : main_(std::make_unique<RealMainExecutor>(clocks_)) {}
RealTimeRuntime::~RealTimeRuntime() = default;

MainExecutor& RealTimeRuntime::main() {
    return *main_;
}

std::shared_ptr<SerialQueue> RealTimeRuntime::makeSerialQueue(std::string label) {
    return std::make_shared<ThreadSerialQueue>(clocks_, std::move(label));
}

} // namespace orvane::concurrency
