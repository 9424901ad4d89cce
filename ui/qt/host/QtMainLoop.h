#pragma once

#include "concurrency/MainExecutor.h"
#include "concurrency/RealClocks.h"
#include "concurrency/TimerFiring.h"

#include <memory>

namespace orvane::ui {

// Qt's event loop as the application's main executor: work and timers are events of the Qt application's thread, so
// views, ports and the application's main-confined services share one thread and one FIFO. `run()` spins a Qt event
// loop until `stop()`; work runs only while a `run()` is under way (a nested loop inside it, such as a modal dialog's,
// included), and what arrives while none is stays queued, in order, for the next one.
//
// Made on the Qt application's thread once the application object exists; `isCurrent()` is true on that thread only.
class QtMainLoop final : public concurrency::MainExecutor, public concurrency::TimerFiring {
public:
    QtMainLoop();
    ~QtMainLoop() override;
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    void post(concurrency::Work work, std::source_location where = std::source_location::current()) override;
    concurrency::Cancellable postAfter(concurrency::Duration delay, concurrency::Work work,
                                       std::source_location where = std::source_location::current()) override;
    // Fired up to `leeway` late: the Qt timer waits for the latest deadline, and a timer already due runs after any
    // work that woke the loop first.
    void postTimerFiring(concurrency::Duration delay, concurrency::Duration leeway, concurrency::Work work,
                         concurrency::Cancellable handle, std::source_location where) override;
    bool isCurrent() const override;
    concurrency::Clocks& clocks() override { return clocks_; }

    // Runs Qt's event loop until `stop()`; returns with the stop cleared so it can run again. Not reentrant.
    void run() override;
    // From any thread: the running `run()` returns once the work in progress is done; work still queued waits.
    void stop() override;

private:
    // Shared with every poster, so a post racing the loop's destruction never touches a destroyed receiver.
    struct State;
    // What only the loop's own thread touches: the Qt objects, the held work, the running loop.
    struct MainSide;

    // Points the loop's one Qt timer at the earliest latest-deadline (none: stopped).
    void armTimer();
    void fireDueTimers();
    // Fires the timers already due, if any, after work that woke the loop.
    void fireTimersAlreadyDue();

    concurrency::RealClocks clocks_;
    std::shared_ptr<State> state_;
    std::unique_ptr<MainSide> main_;
};

} // namespace orvane::ui
