/*
 * Turns idle moments into one deferred memory return. follow records each state's kind and asks
 * for a return only on a change into idle from another recorded kind. launchSettled asks
 * unconditionally. returnSoon merges requests into at most one pending main-loop task.
 */
#include "orvane/shell/runtime/IdleMemoryReturn.h"

#include "concurrency/ServiceScope.h"
#include "concurrency/Task.h"

#include <utility>

namespace orvane {

std::shared_ptr<IdleMemoryReturn> IdleMemoryReturn::make(concurrency::Runtime& runtime,
                                                         std::function<void()> returnFreeMemory) {
    return std::shared_ptr<IdleMemoryReturn>(new IdleMemoryReturn(runtime, std::move(returnFreeMemory)));
}

void IdleMemoryReturn::follow(const concurrency::Published<DictationSessionState>& state) {
    // Cleared so the first state a new subscription delivers only records its kind and never
    // counts as a change.
    lastKind_.reset();
    following_ = state.sink([this](const DictationSessionState& current) {
        const auto previous = std::exchange(lastKind_, current.kind());
        if (current.is(DictationSessionState::Kind::idle) && previous && *previous != DictationSessionState::Kind::idle)
            returnSoon();
    });
}

void IdleMemoryReturn::launchSettled() {
    returnSoon();
}

void IdleMemoryReturn::returnSoon() {
    // With no callback there is nothing to do. A return already pending absorbs this request, so
    // several idle moments before the task runs cost one call.
    if (!returnFreeMemory_ || std::exchange(returnPending_, true))
        return;
    // weak_from_this needs shared ownership, which the private constructor and make guarantee.
    runtime_.scope().spawnWeak(weak_from_this(), runtime_.main(),
                               [](std::shared_ptr<IdleMemoryReturn> self) -> concurrency::Task<void> {
                                   // Cleared before the call, so a request arriving after this
                                   // point schedules a fresh return.
                                   self->returnPending_ = false;
                                   self->returnFreeMemory_();
                                   co_return;
                               });
}

} // namespace orvane
