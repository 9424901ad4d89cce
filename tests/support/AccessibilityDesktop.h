#pragma once

// A private desktop with accessibility for the tests of one process, started in the order AT-SPI needs: an X server
// that keeps its root window's properties when clients leave (-noreset: the bus launcher's AT_SPI_BUS property must
// outlive its connection), a session bus of its own that starts nothing on demand, the AT-SPI bus launcher with
// accessibility on (it must own org.a11y.Bus before anyone asks for it, or a second launcher with accessibility off
// would be started), the AT-SPI registry, then, where installed, the openbox window manager. Applications start after
// all of it. Tests skip with the reason `shared` gives where no such desktop can run.

#include "tests/support/XvfbDisplay.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

class AccessibilityDesktop {
public:
    // The process's desktop, started on first use. libatspi connects once per process, so the first start points
    // this process's AT_SPI_BUS_ADDRESS at the desktop's accessibility bus, which then lives until the process ends.
    [[nodiscard]] static std::expected<AccessibilityDesktop*, std::string> shared();
    ~AccessibilityDesktop();
    AccessibilityDesktop(const AccessibilityDesktop&) = delete;
    AccessibilityDesktop& operator=(const AccessibilityDesktop&) = delete;

    const std::string& display() const { return display_->name(); }
    const XvfbDisplay& xvfb() const { return *display_; }
    const std::string& sessionBusAddress() const { return sessionBus_; }
    const std::string& accessibilityBusAddress() const { return accessibilityBus_; }
    bool hasWindowManager() const { return windowManagerPid_ > 0; }
    // The environment an application on this desktop runs with.
    std::vector<std::string> environment() const;
    // A folder for one application's files, removed with the desktop.
    std::filesystem::path scratchFolder(const std::string& name) const;

private:
    AccessibilityDesktop() = default;
    [[nodiscard]] std::expected<void, std::string> start();
    [[nodiscard]] std::expected<void, std::string> startSessionBus();
    [[nodiscard]] std::expected<void, std::string> startBusLauncher();
    [[nodiscard]] std::expected<void, std::string> startRegistry();
    void startWindowManager();

    std::unique_ptr<XvfbDisplay> display_;
    std::filesystem::path directory_;
    std::string sessionBus_;
    std::string accessibilityBus_;
    pid_t sessionBusPid_ = -1;
    pid_t launcherPid_ = -1;
    pid_t registryPid_ = -1;
    pid_t windowManagerPid_ = -1;
};

} // namespace orvane::testsupport
