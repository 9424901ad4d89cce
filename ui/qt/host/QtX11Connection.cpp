/*
 * Fetches Qt's own X11 connection through its native interface and interns atoms on it, waiting
 * for each reply.
 */
#include "ui/qt/host/QtX11Connection.h"

#include <QGuiApplication>

#include <cstdlib>
#include <xcb/xcb.h>

namespace orvane::ui {

xcb_connection_t* qtX11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::uint32_t internX11Atom(xcb_connection_t* connection, std::string_view name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const std::uint32_t atom = reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
    // xcb allocates the reply with malloc, so it is released with free, which does nothing when no
    // reply came.
    std::free(reply);
    return atom;
}

} // namespace orvane::ui
