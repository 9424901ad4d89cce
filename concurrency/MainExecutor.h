#pragma once

#include "concurrency/Executor.h"

namespace orvane::concurrency {

// The main thread's FIFO loop. Main-confined services assert `isCurrent()`.
class MainExecutor : public Executor {
public:
    // Real time: runs the loop on the calling thread until `stop()`. Virtual time: drive it through VirtualTime.
    virtual void run() = 0;
    virtual void stop() = 0;
};

} // namespace orvane::concurrency
