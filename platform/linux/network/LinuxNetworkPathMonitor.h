#pragma once

#include "platform/network/NetworkPathMonitor.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace orvane::platform::linux_host {

// Path monitors fed by the kernel's routing netlink messages (links, addresses and routes coming and going). Each
// burst of messages is let settle for a moment, then the path is read again (LinuxNetworkPathReader) and delivered
// when it changed; messages lost to a full socket buffer count as a burst. Where netlink cannot be opened the monitor
// reads the path every two seconds instead. An idle machine costs the monitor no wake-up: it rereads the path on a
// timer only when given a reread interval (tests whose files change under a folder of their own, which no netlink
// message announces).
class LinuxNetworkPathMonitorFactory final : public NetworkPathMonitorFactory {
public:
    struct Timing {
        std::chrono::milliseconds settle{100};
        std::chrono::milliseconds fallbackInterval{2000};
        std::optional<std::chrono::milliseconds> rereadInterval;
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
