#pragma once

#include "platform/network/NetworkPathMonitor.h"

#include <filesystem>

namespace orvane::platform::linux_host {

// Works out the network path from the kernel's view under `root` (normally "/"): the interfaces in
// sys/class/net (state, flags, type, device type, wireless) and the default routes in proc/net/route and
// proc/net/ipv6_route. The path is satisfied when a default route leaves through an interface that is up.
// Tests point `root` at a temporary directory laid out the same way.
class LinuxNetworkPathReader {
public:
    explicit LinuxNetworkPathReader(std::filesystem::path root = "/") : root_(std::move(root)) {}

    NetworkPath read() const;

private:
    std::filesystem::path root_;
};

} // namespace orvane::platform::linux_host
