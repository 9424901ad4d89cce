#pragma once

#include "platform/network/NetworkPathMonitor.h"

#include <memory>
#include <mutex>
#include <vector>

namespace orvane::platform::sim {

// The simulated network's path, and monitors of it. A monitor hears the current path right after it starts (posted
// on its executor, so on virtual time it arrives at the next run) and every change made with `setPath`. The factory
// must outlive its monitors.
class SimNetworkPathMonitorFactory final : public NetworkPathMonitorFactory {
public:
    // Starts on a Wi-Fi path.
    SimNetworkPathMonitorFactory();
    explicit SimNetworkPathMonitorFactory(NetworkPath initial);

    std::unique_ptr<NetworkPathMonitor> makeMonitor() override;

    void setPath(NetworkPath path);
    NetworkPath path() const;
    std::size_t runningMonitors() const;

    // Typical paths.
    static NetworkPath wifi(std::string gateway = "192.168.1.1");
    static NetworkPath wired(std::string gateway = "10.0.0.1");
    static NetworkPath cellular();
    static NetworkPath offline();

    class Monitor;

private:
    mutable std::mutex mutex_;
    NetworkPath path_;
    std::vector<std::weak_ptr<Monitor>> monitors_;
};

} // namespace orvane::platform::sim
