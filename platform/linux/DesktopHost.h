#pragma once

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/ApplicationWindows.h"
#include "platform/HudPanel.h"
#include "platform/KeyboardEvents.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/Process.h"
#include "platform/SavePanels.h"
#include "platform/Screens.h"
#include "platform/StatusBar.h"

#include <functional>
#include <memory>

namespace orvane::concurrency {
class Executor;
}

namespace orvane::platform::linux_host {

// The application object of a Linux process: the Application port and the two calls the process entry makes on it.
class HostApplication : public Application {
public:
    // The main loop runs from its first turn on: did-finish-launching (and activation) follow on the main executor.
    virtual void finishLaunching() = 0;
    // What ends the process once will-terminate has run; by default the process port exits with 0. The process entry
    // installs its own, which stops its services and leaves the main loop, so the process ends by returning 0.
    virtual void setTerminationHandler(std::function<void()> handler) = 0;
};

// The application-local key monitors a toolkit serves: events sent to this application's own windows.
class LocalKeyMonitors {
public:
    virtual ~LocalKeyMonitors() = default;
    virtual std::optional<concurrency::Subscription> addLocalMonitor(std::uint64_t mask,
                                                                     KeyboardEvents::LocalHandler handler) = 0;
};

// A desktop toolkit that puts the application on screen: it serves the ports that need windows (the application
// object, alerts, screens, windows, the status bar, the HUD panel and local key monitors) in place of the headless
// ones. The Qt Quick host is one; LinuxPlatform takes it from a factory so that it can hand over the main executor, the
// log and the process it made itself.
class DesktopHost {
public:
    struct Context {
        concurrency::Executor& main;
        Process& process;
        Log& log;
        // The general pasteboard the toolkit's copy buttons write; none: they copy nothing.
        Pasteboard* pasteboard = nullptr;
    };
    using Factory = std::function<std::unique_ptr<DesktopHost>(const Context&)>;

    virtual ~DesktopHost() = default;
    virtual HostApplication& application() = 0;
    virtual Alerts& alerts() = 0;
    // None when the host shows no save panel.
    virtual SavePanels* savePanels() { return nullptr; }
    virtual Screens& screens() = 0;
    virtual ApplicationWindows& windows() = 0;
    virtual StatusBar& statusBar() = 0;
    virtual HudPanel& hudPanel() = 0;
    virtual LocalKeyMonitors& localKeyMonitors() = 0;
};

} // namespace orvane::platform::linux_host
