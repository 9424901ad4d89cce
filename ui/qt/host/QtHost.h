#pragma once

#include "concurrency/MainExecutor.h"
#include "platform/linux/DesktopHost.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::ui {

// The Qt Quick host of the process: the Qt application object, its event loop as the main executor, and the factory
// of the ports it serves. The process entry makes it first (before the runtime, which takes its main executor), and
// only when an X display answers; without one the process runs on the runtime's own loop and the headless ports.
// Lives until the process ends; main thread only.
class QtHost {
public:
    struct Options {
        // The X display; empty follows $DISPLAY.
        std::string display = {};
        // Qt's offscreen platform instead of the display (the snapshot tool, benchmarks): windows draw into memory.
        bool offscreen = false;
    };

    // None when no display answers (or, offscreen, never none).
    static std::unique_ptr<QtHost> start(Options options);
    ~QtHost();
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

    // The main executor on Qt's event loop, handed over once (to the runtime).
    std::unique_ptr<concurrency::MainExecutor> takeMainExecutor();
    // Makes the Qt-served ports; LinuxPlatform calls it once it has the log and the process.
    platform::linux_host::DesktopHost::Factory desktopHostFactory();

    // Where a menu of this application that is open on the display now draws its enabled entry of that title: the
    // entry's centre in the display's pixels. None when no open menu shows such an entry. What a user aims at.
    static std::optional<std::pair<int, int>> openMenuEntryOnScreen(std::string_view title);

private:
    struct Application;
    explicit QtHost(std::unique_ptr<Application> application);

    std::unique_ptr<Application> application_;
    std::unique_ptr<concurrency::MainExecutor> main_;
};

} // namespace orvane::ui
