#pragma once

#include "platform/network/NetworkPathMonitor.h"

#include <chrono>
#include <filesystem>

namespace orvane::platform::linux_host {

// Path monitors fed by the kernel's routing netlink messages (links, addresses and routes coming and going). Each
// burst of messages is let settle for a moment, then the path is read again (LinuxNetworkPathReader) and delivered
// when it changed. Where netlink cannot be opened the monitor reads the path every two seconds instead; either way it
// also rereads it every thirty seconds.
class LinuxNetworkPathMonitorFactory final : public NetworkPathMonitorFactory {
public:
    struct Timing {
        std::chrono::milliseconds settle{100};
        std::chrono::milliseconds fallbackInterval{2000};
        std::chrono::milliseconds rereadInterval{30000};
    };

    explicit LinuxNetworkPathMonitorFactory(std::filesystem::path root = "/");
    LinuxNetworkPathMonitorFactory(std::filesystem::path root, Timing timing)
        : root_(std::move(root)), timing_(timing) {}
    std::unique_ptr<NetworkPathMonitor> makeMonitor() override;

private:
    std::filesystem::path root_;
    Timing timing_;
};

} // namespace orvane::platform::linux_host
