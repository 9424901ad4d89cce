/*
 * Declares the bus that links simulated distributed notification centers and the center each
 * desktop owns. Desktops share a bus through `shared_ptr`. Each center attaches one endpoint when
 * it is built and detaches it when it is destroyed. The bus calls the matching endpoints
 * synchronously, while each center defers its observers' handlers to its desktop.
 */
#pragma once

#include "platform/DistributedNotificationCenter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane::platform::sim {

class SimDesktop;

// The medium between simulated copies of the application: desktops that share one bus see each other's distributed
// notifications (only between centers of the same user).
class SimDistributedBus {
public:
    // `deliver` is called by post with the notification name, only when `uid` equals the sender's.
    struct Endpoint {
        std::uint32_t uid;
        std::function<void(const std::string&)> deliver;
    };
    std::uint64_t attach(Endpoint endpoint);
    void detach(std::uint64_t id);
    void post(std::uint32_t senderUid, const std::string& name);
    // Every post in order, as (sender uid, name), including those that no endpoint received.
    const std::vector<std::pair<std::uint32_t, std::string>>& posted() const { return posted_; }

private:
    std::map<std::uint64_t, Endpoint> endpoints_;
    std::uint64_t nextId_ = 1;
    std::vector<std::pair<std::uint32_t, std::string>> posted_;
};

class SimDistributedNotifications final : public DistributedNotificationCenter {
public:
    SimDistributedNotifications(SimDesktop& desktop, std::shared_ptr<SimDistributedBus> bus, std::uint32_t uid);
    ~SimDistributedNotifications() override;

    [[nodiscard]] std::expected<concurrency::Subscription, DistributedNotificationError>
    addObserver(std::string name, Handler handler) override;
    bool post(const std::string& name) override;

    // Refuses addObserver and post while set, though both are still logged; notifications arriving
    // from the bus still reach existing observers.
    void setUnavailable(bool unavailable) { unavailable_ = unavailable; }
    SimDistributedBus& bus() { return *bus_; }

private:
    SimDesktop& desktop_;
    std::shared_ptr<SimDistributedBus> bus_;
    std::uint32_t uid_;
    std::uint64_t endpoint_;
    // Keyed by an increasing id; handlers are shared so queued deliveries hold only a weak pointer
    // and skip one that was removed.
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<Handler>>> observers_;
    std::uint64_t nextId_ = 1;
    bool unavailable_ = false;
    // Expires with the center; bus callbacks and subscriptions check it before touching members.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane::platform::sim
