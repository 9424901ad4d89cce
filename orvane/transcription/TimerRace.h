#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Sleep.h"
#include "concurrency/Task.h"
#include "concurrency/TaskGroup.h"

#include <utility>
#include <vector>

namespace orvane {

// A timer child of a race: sleeps on the continuous clock, without tolerance, then throws `error`. A cancelled sleep
// ends it with the sleep's CancellationError. An instant already passed ends it at once.
template <class T, class TimerError>
concurrency::Task<T> failAfter(concurrency::Duration delay, TimerError error) {
    co_await concurrency::sleepFor(delay);
    throw error;
}

template <class T, class TimerError>
concurrency::Task<T> failAt(concurrency::ContinuousInstant instant, TimerError error) {
    co_await concurrency::sleepUntil(instant);
    throw error;
}

// Runs an operation and a timer as two children of the current task. The first to finish decides: its value, or its
// error. The other is cancelled, and the call returns only once both have ended. The operation starts first, so an
// operation that finishes without suspending wins even against a timer that is already due.
template <class T>
concurrency::Task<T> raceAgainstTimer(concurrency::Task<T> operation, concurrency::Task<T> timer) {
    std::vector<concurrency::Task<T>> children;
    children.push_back(std::move(operation));
    children.push_back(std::move(timer));
    co_return co_await concurrency::race<T>(std::move(children));
}

} // namespace orvane
