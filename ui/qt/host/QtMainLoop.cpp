#include "ui/qt/host/QtMainLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace orvane::ui {

namespace {

using SteadyInstant = std::chrono::steady_clock::time_point;

// Private event types of the loop's receiver; Qt reserves QEvent::User and above for applications.
constexpr auto kMainLoopWorkEvent = static_cast<QEvent::Type>(QEvent::User + 0x4f10);
constexpr auto kMainLoopTimersEvent = static_cast<QEvent::Type>(QEvent::User + 0x4f11);
constexpr auto kMainLoopStopEvent = static_cast<QEvent::Type>(QEvent::User + 0x4f12);

class MainLoopWorkEvent final : public QEvent {
public:
    explicit MainLoopWorkEvent(concurrency::Work work) : QEvent(kMainLoopWorkEvent), work(std::move(work)) {}
    concurrency::Work work;
};

// The one object the loop's events go to; it hands each to the loop.
class MainLoopReceiver final : public QObject {
public:
    explicit MainLoopReceiver(std::function<void(QEvent&)> deliver) : deliver_(std::move(deliver)) {}
    bool event(QEvent* event) override {
        const auto type = event->type();
        if (type != kMainLoopWorkEvent && type != kMainLoopTimersEvent && type != kMainLoopStopEvent)
            return QObject::event(event);
        deliver_(*event);
        return true;
    }

private:
    std::function<void(QEvent&)> deliver_;
};

// Qt takes ownership of a posted event.
void postOwned(QObject* receiver, std::unique_ptr<QEvent> event) {
    QCoreApplication::postEvent(receiver, event.release());
}

} // namespace

struct QtMainLoop::State {
    struct Timer {
        concurrency::Work work;
        concurrency::Cancellable handle;
        SteadyInstant latest;
    };
    using Key = std::pair<SteadyInstant, std::uint64_t>;

    // The timer and its entry by latest deadline go together; the timer goes with `into`, outside the lock.
    void eraseLocked(std::map<Key, Timer>::iterator it, std::map<Key, Timer>& into) {
        latest.erase(Key{it->second.latest, it->first.second});
        into.insert(timers.extract(it));
    }
    // Cancelled timers that would set the wake-up leave, so the Qt timer is never set for one of them.
    void dropCancelledWakeUpsLocked(std::map<Key, Timer>& into) {
        while (!latest.empty()) {
            const auto timer = timers.find(Key{latest.begin()->second, latest.begin()->first.second});
            if (!timer->second.handle.isCancelled())
                return;
            eraseLocked(timer, into);
        }
    }
    // A cancelled timer behind a live one would otherwise stay, captures and all, until its deadline (days away for
    // some): once the timers have doubled since the last sweep, the cancelled ones go the same way.
    void sweepCancelledLocked(std::map<Key, Timer>& into) {
        if (timers.size() < sweepAt)
            return;
        for (auto it = timers.begin(); it != timers.end();) {
            if (it->second.handle.isCancelled())
                eraseLocked(it++, into);
            else
                ++it;
        }
        sweepAt = std::max(kFirstSweep, 2 * timers.size());
    }
    static constexpr std::size_t kFirstSweep = 64;

    std::mutex mutex;
    // Null once the loop is destroyed: later posts are dropped.
    QObject* receiver = nullptr;
    // By deadline, then by scheduling order: the firing order.
    std::map<Key, Timer> timers;
    // The same timers by (latest deadline, sequence), with their deadline: when the Qt timer fires.
    std::map<Key, SteadyInstant> latest;
    std::size_t sweepAt = kFirstSweep;
    std::uint64_t nextSequence = 0;
    std::atomic<bool> stopRequested{false};
};

struct QtMainLoop::MainSide {
    std::thread::id thread = std::this_thread::get_id();
    std::unique_ptr<MainLoopReceiver> receiver;
    QTimer timer;
    // Work that arrived while no run() was under way, or after stop(): run first by the next run(), in order.
    std::deque<concurrency::Work> held;
    bool running = false;
    QEventLoop* loop = nullptr;
};

QtMainLoop::QtMainLoop() : state_(std::make_shared<State>()), main_(std::make_unique<MainSide>()) {
    assert(QCoreApplication::instance() && "the Qt application object comes first");
    main_->receiver = std::make_unique<MainLoopReceiver>([this](QEvent& event) {
        if (event.type() == kMainLoopWorkEvent) {
            auto work = std::move(static_cast<MainLoopWorkEvent&>(event).work);
            if (main_->running && !state_->stopRequested.load()) {
                work();
                fireTimersAlreadyDue();
            } else {
                main_->held.push_back(std::move(work));
            }
        } else if (event.type() == kMainLoopTimersEvent) {
            armTimer();
        } else if (event.type() == kMainLoopStopEvent) {
            if (main_->loop && state_->stopRequested.load())
                main_->loop->exit();
        }
    });
    main_->timer.setSingleShot(true);
    main_->timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&main_->timer, &QTimer::timeout, main_->receiver.get(), [this] { fireDueTimers(); });
    std::lock_guard lock(state_->mutex);
    state_->receiver = main_->receiver.get();
}

QtMainLoop::~QtMainLoop() {
    std::map<State::Key, State::Timer> timers;
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver = nullptr;
        timers.swap(state_->timers);
        state_->latest.clear();
    }
    // Qt drops the receiver's pending events with it, and their work.
    main_->receiver.reset();
}

void QtMainLoop::post(concurrency::Work work, std::source_location) {
    auto state = state_;
    std::lock_guard lock(state->mutex);
    if (state->receiver)
        postOwned(state->receiver, std::make_unique<MainLoopWorkEvent>(std::move(work)));
}

concurrency::Cancellable QtMainLoop::postAfter(concurrency::Duration delay, concurrency::Work work,
                                               std::source_location where) {
    auto handle = concurrency::Cancellable::make();
    postTimerFiring(delay, concurrency::Duration::zero(), std::move(work), handle, where);
    return handle;
}

void QtMainLoop::postTimerFiring(concurrency::Duration delay, concurrency::Duration leeway, concurrency::Work work,
                                 concurrency::Cancellable handle, std::source_location) {
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::max(delay, {}));
    const auto latest = due + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::max(leeway, {}));
    auto state = state_;
    // Declared before the lock: swept work is destroyed after it is released.
    std::map<State::Key, State::Timer> swept;
    std::lock_guard lock(state->mutex);
    if (!state->receiver)
        return;
    state->sweepCancelledLocked(swept);
    const State::Key key{due, state->nextSequence++};
    const bool earlier = state->latest.empty() || latest < state->latest.begin()->first.first;
    state->timers.emplace(key, State::Timer{std::move(work), std::move(handle), latest});
    state->latest.emplace(State::Key{latest, key.second}, due);
    // Only a new earliest wake-up moves the loop's one Qt timer, and only the loop's thread may move it.
    if (earlier)
        postOwned(state->receiver, std::make_unique<QEvent>(kMainLoopTimersEvent));
}

bool QtMainLoop::isCurrent() const {
    return std::this_thread::get_id() == main_->thread;
}

void QtMainLoop::run() {
    assert(isCurrent() && !main_->running && "run() on the Qt application's thread, not nested");
    if (state_->stopRequested.exchange(false))
        return;
    main_->running = true;
    while (!main_->held.empty() && !state_->stopRequested.load()) {
        auto work = std::move(main_->held.front());
        main_->held.pop_front();
        work();
    }
    if (!state_->stopRequested.load()) {
        armTimer();
        QEventLoop loop;
        main_->loop = &loop;
        loop.exec();
        main_->loop = nullptr;
    }
    main_->running = false;
    state_->stopRequested.store(false);
}

void QtMainLoop::stop() {
    auto state = state_;
    state->stopRequested.store(true);
    std::lock_guard lock(state->mutex);
    if (state->receiver)
        postOwned(state->receiver, std::make_unique<QEvent>(kMainLoopStopEvent));
}

void QtMainLoop::armTimer() {
    std::optional<SteadyInstant> earliest;
    std::map<State::Key, State::Timer> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->dropCancelledWakeUpsLocked(dropped);
        if (!state_->latest.empty())
            earliest = state_->latest.begin()->first.first;
    }
    if (!earliest) {
        main_->timer.stop();
        return;
    }
    // Qt counts whole milliseconds: round up, so the timer never fires before the deadline it serves.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*earliest - std::chrono::steady_clock::now());
    main_->timer.start(std::max(remaining, std::chrono::milliseconds(0)));
}

void QtMainLoop::fireDueTimers() {
    if (!main_->running)
        return; // the next run() arms the timer again
    // One timer at a time, so a stop() from one of them leaves the rest waiting, and a timer that a nested loop
    // meets is taken in deadline order all the same.
    while (main_->running && !state_->stopRequested.load()) {
        std::map<State::Key, State::Timer> fired;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->timers.empty() || state_->timers.begin()->first.first > std::chrono::steady_clock::now())
                break;
            state_->eraseLocked(state_->timers.begin(), fired);
        }
        auto& timer = fired.begin()->second;
        if (!timer.handle.isCancelled())
            timer.work();
    }
    armTimer();
}

void QtMainLoop::fireTimersAlreadyDue() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->timers.empty() || state_->timers.begin()->first.first > std::chrono::steady_clock::now())
            return;
    }
    fireDueTimers();
}

} // namespace orvane::ui
