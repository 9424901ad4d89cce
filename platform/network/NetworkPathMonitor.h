#pragma once

#include "concurrency/Executor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class NetworkPathStatus { satisfied, unsatisfied, requiresConnection };

enum class NetworkInterfaceKind { wifi, cellular, wiredEthernet, loopback, other };

struct NetworkInterface {
    std::string name;
    NetworkInterfaceKind kind = NetworkInterfaceKind::other;
    friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

// What the system can reach the network through right now.
struct NetworkPath {
    NetworkPathStatus status = NetworkPathStatus::unsatisfied;
    // Interfaces that are up (loopback excluded), those carrying the default routes first.
    std::vector<NetworkInterface> availableInterfaces;
    // The kinds of the interfaces that carry the default routes.
    std::vector<NetworkInterfaceKind> usedInterfaceKinds;
    // The default routes' gateway addresses, as text.
    std::vector<std::string> gateways;
    bool isExpensive = false;   // over a cellular interface
    bool isConstrained = false; // Linux has no such notion: always false there
    bool supportsIPv4 = false;
    bool supportsIPv6 = false;

    bool usesInterfaceType(NetworkInterfaceKind kind) const;
    friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

std::string_view toString(NetworkPathStatus status);
std::string_view toString(NetworkInterfaceKind kind);

// Watches the network path. The handler runs on the executor given to `start`: once with the current path soon after
// starting, then whenever the path changes. After `cancel` (or dropping the monitor) the handler is not called
// again, not even for updates already queued on the executor. A monitor starts once: a second `start`, also after
// `cancel`, is ignored (make a new monitor instead).
class NetworkPathMonitor {
public:
    using UpdateHandler = std::function<void(const NetworkPath&)>;

    virtual ~NetworkPathMonitor() = default;
    virtual void start(concurrency::Executor& executor, UpdateHandler handler) = 0;
    virtual void cancel() = 0;
    // The latest path the monitor has seen; none before the first evaluation.
    virtual std::optional<NetworkPath> currentPath() const = 0;
};

class NetworkPathMonitorFactory {
public:
    virtual ~NetworkPathMonitorFactory() = default;
    virtual std::unique_ptr<NetworkPathMonitor> makeMonitor() = 0;
};

} // namespace orvane::platform
