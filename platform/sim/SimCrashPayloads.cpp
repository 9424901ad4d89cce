/*
 * Lets tests push crash payloads to subscribers: each subscription stores its handler in a shared
 * map under a fresh id, the returned subscription removes that id, and each delivery posts one
 * call per current subscriber onto the desktop's main executor.
 */
#include "platform/sim/SimCrashPayloads.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimCrashPayloads::SimCrashPayloads(SimDesktop& desktop)
    : desktop_(desktop), handlers_(std::make_shared<std::map<std::uint64_t, std::shared_ptr<Handler>>>()) {}

std::expected<concurrency::Subscription, CrashPayloadsError> SimCrashPayloads::subscribe(Handler handler) {
    desktop_.record("crashPayloads.subscribe");
    if (!available_)
        return std::unexpected(CrashPayloadsError("crash diagnostics are not available"));
    const std::uint64_t id = nextSubscriber_++;
    handlers_->emplace(id, std::make_shared<Handler>(std::move(handler)));
    // Holding the map weakly lets the subscription be cancelled after this object is gone; it then
    // does nothing.
    return concurrency::Subscription([weak = std::weak_ptr(handlers_), id] {
        if (auto handlers = weak.lock())
            handlers->erase(id);
    });
}

void SimCrashPayloads::deliver(std::vector<std::uint8_t> payloadJson) {
    // The subscribers are taken as they are now, so one added after deliver but before the turn
    // gets nothing; each post carries its own copy of the payload.
    for (const auto& [id, handler] : *handlers_)
        desktop_.post(concurrency::Duration::zero(), [weak = std::weak_ptr(handlers_), id, payloadJson] {
            // A subscriber that left before its turn hears nothing.
            auto handlers = weak.lock();
            if (!handlers || !handlers->contains(id))
                return;
            // The handler's shared_ptr is copied out first, so a handler that cancels its own
            // subscription while it runs is not destroyed under itself.
            auto handler = handlers->at(id);
            (*handler)(payloadJson);
        });
}

} // namespace orvane::platform::sim
