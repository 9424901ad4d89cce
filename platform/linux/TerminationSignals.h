#pragma once

#include "concurrency/Executor.h"

#include <functional>
#include <thread>

namespace orvane::platform::linux_host {

// Turns SIGTERM and SIGINT into a call on an executor (normally main), so the process can wind down through its
// ordinary stop path instead of dying inside a signal handler. The signals are delivered through a signalfd, which
// only sees them while every thread blocks them: call `blockInCallingThread()` first thing in main, before any other
// thread starts, so that every thread inherits the mask.
class TerminationSignals {
public:
    static void blockInCallingThread();

    // `onSignal` receives the signal number, on `executor`, once for each signal that arrives.
    TerminationSignals(concurrency::Executor& executor, std::function<void(int)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void watch();

    concurrency::Executor& executor_;
    std::function<void(int)> onSignal_;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    std::thread watcher_;
};

} // namespace orvane::platform::linux_host
