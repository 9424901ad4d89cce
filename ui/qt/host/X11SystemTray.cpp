/*
 * Keeps windows docked in the freedesktop system tray through Qt's X connection, and follows the
 * tray as it appears and disappears. onQtDisplay interns the protocol atoms, listens for structure
 * events on the root window and reads the current selection owner. The object then filters Qt's
 * native events. dock records a window and asks the current owner to embed it. A MANAGER message
 * re-reads the owner and asks again for every docked window. The owner's DestroyNotify clears the
 * owner and unmaps the docked windows.
 */
#include "ui/qt/host/X11SystemTray.h"

#include "ui/qt/host/QtX11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace orvane::ui {

namespace {

// The opcode goes in the request's second data word, after the timestamp.
constexpr std::uint32_t kRequestDock = 0;
// XEmbed's _XEMBED_INFO: protocol version 0, and the embedder maps the window (XEMBED_MAPPED).
constexpr std::uint32_t kXEmbedInfo[] = {0, 1};

// The depth of the screen's windows of `visual`, none when the screen has no such visual.
std::uint8_t depthOfVisual(const xcb_screen_t* screen, xcb_visualid_t visual) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == visual)
                return depths.data->depth;
    // A result of 0 never equals 32, so offersTransparency answers false for a visual the screen
    // does not list.
    return 0;
}

} // namespace

// Holds Qt's connection, its default screen and the atoms the tray protocol uses, all set once in
// onQtDisplay. Nothing here closes the connection.
struct X11SystemTray::Connection {
    xcb_connection_t* xcb = nullptr;
    const xcb_screen_t* screen = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t opcode = XCB_ATOM_NONE;
    xcb_atom_t manager = XCB_ATOM_NONE;
    xcb_atom_t xembedInfo = XCB_ATOM_NONE;
    xcb_atom_t visual = XCB_ATOM_NONE;
};

std::unique_ptr<X11SystemTray> X11SystemTray::onQtDisplay() {
    // qGuiApp is null when no QGuiApplication exists, and then no tray is made.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->xcb = x11->connection();
    // Qt's connection speaks to the display's default screen, the first one the server lists for a display name
    // without a screen number.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb)).data;
    if (!screen)
        return nullptr;
    connection->screen = screen;
    connection->root = screen->root;
    // The S0 selection belongs to screen 0, the first screen in the setup's list, which is the one
    // taken above.
    connection->selection = internX11Atom(connection->xcb, "_NET_SYSTEM_TRAY_S0");
    connection->opcode = internX11Atom(connection->xcb, "_NET_SYSTEM_TRAY_OPCODE");
    connection->manager = internX11Atom(connection->xcb, "MANAGER");
    connection->xembedInfo = internX11Atom(connection->xcb, "_XEMBED_INFO");
    connection->visual = internX11Atom(connection->xcb, "_NET_SYSTEM_TRAY_VISUAL");
    // A tray announces itself to the root window's structure listeners.
    const auto attributes = xcb_get_window_attributes(connection->xcb, connection->root);
    if (auto* reply = xcb_get_window_attributes_reply(connection->xcb, attributes, nullptr)) {
        // The existing mask is OR-ed in because XCB_CW_EVENT_MASK replaces this client's whole
        // mask on the root, which would drop the events Qt already selected there.
        const std::uint32_t mask = reply->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection->xcb, connection->root, XCB_CW_EVENT_MASK, &mask);
        std::free(reply);
    }
    auto tray = std::unique_ptr<X11SystemTray>(new X11SystemTray(std::move(connection))); // private constructor
    // The owner is read now so that a dock made right after creation can be sent at once when a
    // tray already runs.
    tray->followOwner();
    return tray;
}

X11SystemTray::X11SystemTray(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {
    // The filter stays installed for the object's lifetime. The destructor removes it only while
    // the application object still exists.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11SystemTray::~X11SystemTray() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11SystemTray::followOwner() {
    auto* reply = xcb_get_selection_owner_reply(
        connection_->xcb, xcb_get_selection_owner(connection_->xcb, connection_->selection), nullptr);
    // A failed reply counts as no tray.
    owner_ = reply ? reply->owner : 0;
    std::free(reply);
    if (owner_ == 0)
        return;
    // Its window going is how the tray's leaving shows.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // This replaces this client's mask on the owner's window. The filter reads only its
    // DestroyNotify.
    xcb_change_window_attributes(connection_->xcb, owner_, XCB_CW_EVENT_MASK, &mask);
}

bool X11SystemTray::isAvailable() {
    // Each call costs a round trip to the server.
    followOwner();
    return owner_ != 0;
}

bool X11SystemTray::offersTransparency() {
    followOwner();
    if (owner_ == 0)
        return false;
    // Reads at most one 32-bit item and leaves the property in place (delete is 0).
    const auto cookie = xcb_get_property(connection_->xcb, 0, owner_, connection_->visual, XCB_ATOM_VISUALID, 0, 1);
    auto* reply = xcb_get_property_reply(connection_->xcb, cookie, nullptr);
    xcb_visualid_t visual = 0;
    // Anything other than a 32-bit value of at least 4 bytes leaves visual at 0, and the answer is
    // false.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&visual, xcb_get_property_value(reply), sizeof visual);
    std::free(reply);
    // For example, a tray naming a depth-24 visual gets false, and one naming a depth-32 visual
    // gets true.
    return visual != 0 && depthOfVisual(connection_->screen, visual) == 32;
}

void X11SystemTray::dock(std::uint32_t window) {
    // try_emplace keeps an entry that already exists, along with its asked owner. Docking the same
    // window twice under the same owner therefore sends a single request.
    docked_.try_emplace(window, 0);
    // The XEmbed info is set before the request so the tray finds it when it embeds the window:
    // two 32-bit items.
    xcb_change_property(connection_->xcb, XCB_PROP_MODE_REPLACE, window, connection_->xembedInfo,
                        connection_->xembedInfo, 32, 2, kXEmbedInfo);
    // The owner is re-read only when none is known; otherwise events keep owner_ current.
    if (owner_ == 0)
        followOwner();
    requestDock(window);
}

void X11SystemTray::undock(std::uint32_t window) {
    // This only forgets the window, so later tray arrivals no longer ask for it. No message is
    // sent to the tray.
    docked_.erase(window);
}

void X11SystemTray::requestDock(std::uint32_t window) {
    const auto found = docked_.find(window);
    // Nothing is sent with no tray, for a window that was never docked, or when this owner was
    // already asked.
    if (owner_ == 0 || found == docked_.end() || found->second == owner_)
        return;
    // The asked owner is recorded before the send, so the loop in nativeEventFilter cannot ask
    // twice.
    found->second = owner_;
    xcb_client_message_event_t request;
    std::memset(&request, 0, sizeof request);
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = owner_;
    request.type = connection_->opcode;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = kRequestDock;
    request.data.data32[2] = window;
    // With an empty event mask and no propagation, the server delivers the message to the client
    // that created the owner window.
    xcb_send_event(connection_->xcb, 0, owner_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
    // The flush sends the request now instead of leaving it in libxcb's output buffer.
    xcb_flush(connection_->xcb);
}

bool X11SystemTray::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent with SendEvent, and a MANAGER announcement is one of those, so
    // it is masked off.
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* announcement = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // In a MANAGER message the second data word names the selection that was taken;
        // announcements of other managers are ignored.
        if (announcement->type != connection_->manager || announcement->data.data32[1] != connection_->selection)
            return false;
        // The announcement of a tray that was already asked (it started just before a window was docked) asks nothing
        // again.
        followOwner();
        for (const auto& entry : docked_)
            requestDock(entry.first);
        // Returning false lets Qt also see every event this filter looks at.
        return false;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (owner_ == 0 || destroyed->window != owner_)
            return false;
        // The owner is cleared first, so a later dock re-reads the selection instead of sending to
        // a window that is gone.
        owner_ = 0;
        for (auto& [window, askedOwner] : docked_) {
            askedOwner = 0; // the next tray may be given this one's window id
            xcb_unmap_window(connection_->xcb, window);
        }
        xcb_flush(connection_->xcb);
        return false;
    }
    default:
        return false;
    }
}

} // namespace orvane::ui
