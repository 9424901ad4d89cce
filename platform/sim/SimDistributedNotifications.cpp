/*
 * Connects one desktop's simulated distributed notification center to a bus that may be shared
 * with other desktops. The constructor attaches an endpoint tagged with the center's uid. Posting
 * logs the call on the desktop and hands the name to the bus, which calls every endpoint of the
 * same uid, the sender's own included. Each receiving center matches the name against its
 * observers and queues one delivery per match on its own desktop's main executor, so handlers run
 * later, on that desktop's turn. Weak pointers to the center's alive flag and to each handler make
 * a destroyed center or a removed observer drop pending deliveries.
 */
#include "platform/sim/SimDistributedNotifications.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

// Ids start at 1 and only grow, so an id that has been detached is never handed to a later
// endpoint.
std::uint64_t SimDistributedBus::attach(Endpoint endpoint) {
    auto id = nextId_++;
    endpoints_.emplace(id, std::move(endpoint));
    return id;
}

void SimDistributedBus::detach(std::uint64_t id) {
    endpoints_.erase(id);
}

// Every post is kept in `posted_`, even one that no endpoint receives. The endpoint map is copied
// first, so a deliver callback that attaches or detaches cannot disturb the loop.
void SimDistributedBus::post(std::uint32_t senderUid, const std::string& name) {
    posted_.emplace_back(senderUid, name);
    auto snapshot = endpoints_;
    for (auto& [id, endpoint] : snapshot)
        if (endpoint.uid == senderUid)
            endpoint.deliver(name);
}

SimDistributedNotifications::SimDistributedNotifications(SimDesktop& desktop, std::shared_ptr<SimDistributedBus> bus,
                                                         std::uint32_t uid)
    : desktop_(desktop), bus_(std::move(bus)), uid_(uid) {
    // Runs synchronously inside the bus's post, possibly for a sender on another desktop; it only
    // queues work here, so handlers run on this desktop's executor.
    endpoint_ = bus_->attach({uid_, [this, alive = std::weak_ptr<bool>(alive_)](const std::string& name) {
                                  if (!alive.lock())
                                      return;
                                  for (auto& [id, observer] : observers_) {
                                      if (observer.first != name)
                                          continue;
                                      // Each matching observer gets its own queued delivery, so
                                      // two observers of one name give two posts, in observer id
                                      // order.
                                      desktop_.post(concurrency::Duration::zero(),
                                                    [weak = std::weak_ptr<Handler>(observer.second), name] {
                                                        // Removed before delivery: nothing arrives.
                                                        if (auto handler = weak.lock())
                                                            (*handler)(name);
                                                    });
                                  }
                              }});
}

SimDistributedNotifications::~SimDistributedNotifications() {
    bus_->detach(endpoint_);
}

std::expected<concurrency::Subscription, DistributedNotificationError>
SimDistributedNotifications::addObserver(std::string name, Handler handler) {
    // Logged before the availability check, so a refused observer still shows in the call log.
    desktop_.record("distributed.addObserver", name);
    if (unavailable_)
        return std::unexpected(DistributedNotificationError::unavailable);
    auto id = nextId_++;
    observers_.emplace(id, std::make_pair(std::move(name), std::make_shared<Handler>(std::move(handler))));
    // Erases by id only while the center lives; cancelling after it is destroyed does nothing.
    return concurrency::Subscription([this, id, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            observers_.erase(id);
    });
}

bool SimDistributedNotifications::post(const std::string& name) {
    desktop_.record("distributed.post", name);
    // When unavailable or not sendable, returns false without reaching the bus, so the bus's
    // `posted_` does not record it.
    if (unavailable_ || !isSendableDistributedNotificationName(name))
        return false;
    bus_->post(uid_, name);
    return true;
}

} // namespace orvane::platform::sim
