/*
 * Builds name-filtered observers on one signal: each handler runs on the posting thread or is
 * posted to its executor. The returned subscription disconnects it and also stops deliveries
 * already queued.
 */
#include "platform/NotificationCenter.h"

#include <atomic>
#include <memory>

namespace orvane::platform {

concurrency::Subscription NotificationCenter::addObserver(std::string name, Handler handler,
                                                          concurrency::Executor* deliverOn) {
    // A removed observer must not run even when a delivery to its executor is already queued.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto shared = std::make_shared<Handler>(std::move(handler));
    auto token = observers_.connect([name = std::move(name), shared, deliverOn, alive](const Notification& n) {
        if (!name.empty() && n.name != name)
            return;
        if (!deliverOn) {
            (*shared)(n);
            return;
        }
        // The notification is captured by value, since the reference from the signal does not
        // outlive this call.
        deliverOn->post([shared, alive, n] {
            if (alive->load())
                (*shared)(n);
        });
    });
    return concurrency::Subscription(
        [token = std::make_shared<concurrency::Subscription>(std::move(token)), alive]() mutable {
            // Cleared before disconnecting, so a queued delivery that runs later sees false and
            // skips the handler.
            alive->store(false);
            token->reset();
        });
}

void NotificationCenter::post(Notification notification) {
    observers_.emit(notification);
}

} // namespace orvane::platform
