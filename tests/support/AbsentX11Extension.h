#pragma once

// The cases of a table of displays that each go without one X extension (XvfbDisplay::start's extensionsLeftOut), and
// the frontmost window such a test sets up so that the desktop asks the server whose it is.

#include "platform/linux/x11/X11Connection.h"

#include <cctype>
#include <string>

namespace orvane::testsupport {

struct AbsentX11Extension {
    // As the server names it ("XTEST", "X-Resource").
    std::string name;
    // The desktop's keys need it: without it the X11 desktop is refused, naming it.
    bool keysNeedIt = false;
};

// The case's name as a test's name can hold it ("XResource").
inline std::string testNameOf(const AbsentX11Extension& extension) {
    std::string name;
    for (char c : extension.name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name.push_back(c);
    return name;
}

// A window of `other` made the active one, as a window manager that publishes EWMH would: a check window that names
// itself, and the active window on the root. The window carries no _NET_WM_PID, so only the server's record of its
// client (X-Resource) tells its process.
inline void makeAnotherClientsWindowActive(platform::linux_host::X11Connection& other) {
    auto* xcb = other.xcb();
    const auto check = other.createWindow(XCB_EVENT_MASK_NO_EVENT);
    const auto window = other.createWindow(XCB_EVENT_MASK_NO_EVENT);
    const auto supporting = other.atom("_NET_SUPPORTING_WM_CHECK");
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, check, supporting, XCB_ATOM_WINDOW, 32, 1, &check);
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, other.root(), supporting, XCB_ATOM_WINDOW, 32, 1, &check);
    constexpr char kClass[] = "peer\0Peer";
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass,
                        kClass);
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, other.root(), other.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32,
                        1, &window);
    other.sync();
}

} // namespace orvane::testsupport
