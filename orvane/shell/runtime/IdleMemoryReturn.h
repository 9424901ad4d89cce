#pragma once

#include "concurrency/Published.h"
#include "concurrency/Runtime.h"
#include "concurrency/Subscription.h"
#include "orvane/session/rules/DictationSessionState.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// Hands the allocator's free memory back to the system each time the application goes idle: once launching has
// settled, and whenever the session comes back to idle (after each dictation). What a dictation's threads allocated and
// freed would otherwise stay resident in the allocator until the next one; between those moments nothing here runs,
// so an idle process is never woken for it. The return runs on the main loop, after the work of the turn that went
// idle, once however many idle moments that turn saw. Main thread only.
class IdleMemoryReturn : public std::enable_shared_from_this<IdleMemoryReturn> {
public:
    // Its returns are tasks of `runtime`'s scope; `returnFreeMemory` hands the allocator's free memory back (the
    // process's allocator policy).
    static std::shared_ptr<IdleMemoryReturn> make(concurrency::Runtime& runtime,
                                                  std::function<void()> returnFreeMemory);

    // Follows the session's state until this object goes; the state must outlive the following.
    void follow(const concurrency::Published<DictationSessionState>& state);
    // Launching has settled (the warm-up is over).
    void launchSettled();

private:
    IdleMemoryReturn(concurrency::Runtime& runtime, std::function<void()> returnFreeMemory)
        : runtime_(runtime), returnFreeMemory_(std::move(returnFreeMemory)) {}

    void returnSoon();

    concurrency::Runtime& runtime_;
    std::function<void()> returnFreeMemory_;
    concurrency::Subscription following_;
    std::optional<DictationSessionState::Kind> lastKind_;
    bool returnPending_ = false;
};

} // namespace orvane
