#pragma once

#include "platform/Workspace.h"
#include "platform/linux/x11/DesktopEntryIndex.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// What an X11 top-level window tells about the application behind it.
struct X11WindowFacts {
    // From _NET_WM_PID, else from the X-Resource extension's client pid; none for a client on another machine.
    std::optional<std::int32_t> pid;
    std::string instanceName; // WM_CLASS, first part
    std::string className;    // WM_CLASS, second part
    std::string gtkApplicationId;
    std::optional<std::filesystem::path> executable; // /proc/<pid>/exe
};

// Who an application is on Linux, in the terms of the workspace port. The bundle identifier, in this order:
//   1. the id of the desktop entry that names the window's GTK application id;
//   2. the id of the desktop entry whose StartupWMClass (else id, or the id's last dotted part) is the window's class,
//      then its instance name;
//   3. the id of the desktop entry that runs the process's executable (not for interpreters such as python3 or sh,
//      whose entries run some other program);
//   4. without a desktop entry: the executable's file name ("python3.11" for a Tk script, "xterm");
//   5. without a pid (a remote client): the window's class, else its instance name; absent when the window has none.
// The localized name is the entry's Name, else the executable's or the class's name.
struct X11ApplicationIdentity {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::filesystem::path> desktopFile;
    bool terminal = false;
};

X11ApplicationIdentity identifyApplication(const X11WindowFacts& facts, DesktopEntryIndex& entries);

} // namespace orvane::platform::linux_host
