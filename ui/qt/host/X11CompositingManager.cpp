#include "ui/qt/host/X11CompositingManager.h"

#include "ui/qt/host/QtX11Connection.h"

#include <QCoreApplication>

#include <cstdlib>
#include <optional>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace orvane::ui {

namespace {

struct Screen {
    xcb_window_t root = 0;
    int number = 0;
};

// The screen a window is on: its root window, and that root's place in the server's list of screens.
std::optional<Screen> screenOf(xcb_connection_t* connection, xcb_window_t window) {
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree)
        return std::nullopt;
    const xcb_window_t root = tree->root;
    std::free(tree);
    int number = 0;
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
         xcb_screen_next(&screens), ++number)
        if (screens.data->root == root)
            return Screen{root, number};
    return std::nullopt;
}

} // namespace

std::unique_ptr<X11CompositingManager> X11CompositingManager::forScreenOf(std::uint32_t window,
                                                                          std::function<void()> changed) {
    xcb_connection_t* connection = qtX11Connection();
    if (!connection)
        return nullptr;
    // Qt's connection has agreed on XFixes' version with the server already, as every client must before using it.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return nullptr;
    const auto screen = screenOf(connection, window);
    if (!screen)
        return nullptr;
    const xcb_atom_t selection = internX11Atom(connection, "_NET_WM_CM_S" + std::to_string(screen->number));
    if (selection == XCB_ATOM_NONE)
        return nullptr;
    // Asked to report first, then asked who owns it now: a manager that starts in between is reported.
    xcb_xfixes_select_selection_input(connection, screen->root, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    auto* reply = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    return std::unique_ptr<X11CompositingManager>(new X11CompositingManager( // private constructor
        selection, static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY), owner,
        std::move(changed)));
}

X11CompositingManager::X11CompositingManager(std::uint32_t selection, std::uint8_t selectionNotify, std::uint32_t owner,
                                             std::function<void()> changed)
    : selection_(selection), selectionNotify_(selectionNotify), owner_(owner), changed_(std::move(changed)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11CompositingManager::~X11CompositingManager() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11CompositingManager::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != selectionNotify_)
        return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != selection_)
        return false;
    // Qt follows this selection for itself as well: the event stays Qt's too.
    const bool wasRunning = isRunning();
    owner_ = notify->owner;
    if (isRunning() != wasRunning && changed_)
        changed_();
    return false;
}

} // namespace orvane::ui
