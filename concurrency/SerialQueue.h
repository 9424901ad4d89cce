#pragma once

#include "concurrency/Executor.h"

#include <string>

namespace orvane::concurrency {

// A labelled serial queue: one item at a time, off the main thread. An actor is a class that owns one and hops its
// coroutines onto it (see Task.h).
class SerialQueue : public Executor {
public:
    virtual const std::string& label() const = 0;

    void async(Work work) { post(std::move(work)); }
    Cancellable asyncAfter(Duration delay, Work work) { return postAfter(delay, std::move(work)); }

    // Runs `work` after everything already queued here and returns once it has run (a barrier). Called from the
    // queue itself it runs inline, because waiting on oneself would deadlock.
    virtual void sync(Work work) = 0;

    // A repeating timer with leeway, the queue's own dispatch-source timer.
    Cancellable makeTimer(Duration interval, Duration leeway, std::function<void()> handler) {
        return scheduleRepeating(interval, std::move(handler), leeway);
    }
};

} // namespace orvane::concurrency
