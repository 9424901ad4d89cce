#pragma once

#include "concurrency/Continuation.h"
#include "concurrency/Task.h"

#include <mutex>
#include <optional>

namespace orvane {

// A one-shot race between the end of an anonymous bootstrap and its time-out: the first `finish` decides, later ones
// are ignored, and the one waiter learns the decision whether it started waiting before or after it. Shared between
// the racing tasks, which may run on different executors.
class AnonymousBootstrapRace {
public:
    // Resumes with the first finisher's value.
    concurrency::Task<bool> wait();
    void finish(bool value);

private:
    std::mutex lock_;
    std::optional<concurrency::Continuation<bool>> continuation_;
    std::optional<bool> result_;
};

} // namespace orvane
