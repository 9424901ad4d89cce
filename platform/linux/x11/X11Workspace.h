#pragma once

#include "concurrency/Executor.h"
#include "concurrency/Signal.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/x11/X11ApplicationIdentity.h"
#include "platform/linux/x11/X11KeyboardEvents.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Connection;

// The workspace on an X display with an EWMH window manager.
//
// The frontmost application is the owner of the window in _NET_ACTIVE_WINDOW: its pid from _NET_WM_PID, else from the
// X-Resource extension (Tk and other toolkits set no _NET_WM_PID), and its identity as `identifyApplication` says
// (the desktop entry's id, else the executable's name, else the window class). Without a window manager that
// publishes _NET_SUPPORTING_WM_CHECK, no application is frontmost. Activation asks the window manager through a
// _NET_ACTIVE_WINDOW client message for the application's top-most window; did-activate and did-deactivate notices
// follow changes of _NET_ACTIVE_WINDOW and reach observers on the main executor. Launch, termination, sleep and wake
// are not reported. Copies of this executable, files, addresses and property lists are as in `LinuxWorkspace`.
class X11Workspace final : public Workspace {
public:
    X11Workspace(concurrency::Executor& main, std::shared_ptr<X11Connection> connection, LinuxWorkspace::Options base,
                 std::shared_ptr<DesktopEntryIndex> entries = std::make_shared<DesktopEntryIndex>());
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) const override;
    std::vector<RunningApplication> runningApplications() const override;
    using Workspace::runningApplications;
    bool activate(std::int32_t pid, unsigned options) override;
    concurrency::Subscription addObserver(WorkspaceEvent event, Observer observer) override;
    bool openURL(const std::string& url) override { return base_.openURL(url); }
    bool openFolder(const std::filesystem::path& folder) override { return base_.openFolder(folder); }
    bool revealInFileManager(const std::vector<std::filesystem::path>& items) override {
        return base_.revealInFileManager(items);
    }
    bool fileExists(const std::filesystem::path& path, bool* isDirectory = nullptr) const override {
        return base_.fileExists(path, isDirectory);
    }
    bool isExecutableFile(const std::filesystem::path& path) const override { return base_.isExecutableFile(path); }
    [[nodiscard]] std::expected<PropertyValue, PropertyListReadError>
    readPropertyList(const std::filesystem::path& file) const override {
        return base_.readPropertyList(file);
    }

    // The frontmost application's pid (for the keyboard's monitors).
    std::optional<X11FrontmostFacts> frontmostFacts() const;
    // Whether an EWMH window manager runs.
    bool hasWindowManager() const;

private:
    struct Described {
        RunningApplication application;
    };
    std::optional<xcb_window_t> activeWindow() const;
    X11WindowFacts factsOf(xcb_window_t window) const;
    std::optional<std::int32_t> pidOf(xcb_window_t window) const;
    std::vector<xcb_window_t> clientWindows() const;
    Described describe(const X11WindowFacts& facts, bool active) const;
    std::optional<Described> frontmost() const;
    void activeWindowChanged();

    concurrency::Executor& main_;
    std::shared_ptr<X11Connection> connection_;
    LinuxWorkspace base_;
    std::shared_ptr<DesktopEntryIndex> entries_;
    xcb_atom_t activeWindowAtom_, clientListAtom_, stackingAtom_, wmPidAtom_, supportingAtom_, gtkIdAtom_;
    // The last active window and what it was found to be: the keyboard asks at every key.
    mutable std::mutex cacheMutex_;
    mutable std::optional<std::pair<xcb_window_t, Described>> cached_;
    std::map<WorkspaceEvent, concurrency::Signal<const WorkspaceNotification&>> observers_;
    std::optional<RunningApplication> lastActive_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    concurrency::Subscription rootChanges_;
};

} // namespace orvane::platform::linux_host
