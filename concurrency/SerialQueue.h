#pragma once

#include "concurrency/Executor.h"

#include <string>

namespace orvane::concurrency {

// A labelled serial queue: one item at a time, in FIFO order, off the main thread. An actor is a class that owns one
// and hops its coroutines onto it (see Task.h).
class SerialQueue : public Executor {
public:
    virtual const std::string& label() const = 0;

    void async(Work work, std::source_location where = std::source_location::current()) {
        post(std::move(work), where);
    }
    Cancellable asyncAfter(Duration delay, Work work, std::source_location where = std::source_location::current()) {
        return postAfter(delay, std::move(work), where);
    }

    // Runs `work` after everything already queued here and returns once it has run (a barrier); its exception
    // reaches the caller. Called from the queue itself it runs inline, because waiting on oneself would deadlock.
    // Called from another queue's work it may run the queued work and `work` on the calling thread, so that a queue
    // never waits for a thread that only another queue could free.
    virtual void sync(Work work) = 0;

    // A repeating timer with leeway, the queue's own dispatch-source timer.
    Cancellable makeTimer(Duration interval, Duration leeway, std::function<void()> handler,
                          std::source_location where = std::source_location::current()) {
        return scheduleRepeating(interval, std::move(handler), leeway, where);
    }
};

} // namespace orvane::concurrency
