#include "platform/linux/atspi/AccessibilityBus.h"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace orvane::platform::linux_host {

namespace {

struct BusObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using BusConnection = std::unique_ptr<GDBusConnection, BusObjectRelease>;

std::string busTakeMessage(GError* error) {
    std::string message = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return message;
}

int busTimeoutMs(std::chrono::milliseconds timeout) {
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 1));
}

// The X root window's AT_SPI_BUS property, which the bus launcher sets on the display it serves.
std::optional<std::string> busAddressOfDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    std::optional<std::string> address;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "AT_SPI_BUS";
        auto* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
        const xcb_setup_t* setup = xcb_get_setup(connection);
        auto screens = xcb_setup_roots_iterator(setup);
        for (int index = 0; index < screenNumber && screens.rem; ++index)
            xcb_screen_next(&screens);
        if (atom && atom->atom != XCB_ATOM_NONE && screens.rem) {
            auto* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, screens.data->root, atom->atom, XCB_ATOM_STRING, 0, 4096),
                nullptr);
            if (property && property->format == 8 && xcb_get_property_value_length(property) > 0)
                address = std::string(static_cast<const char*>(xcb_get_property_value(property)),
                                      static_cast<std::size_t>(xcb_get_property_value_length(property)));
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return address;
}

// A private connection (never GLib's shared one, which ends the process when its bus goes away).
std::expected<BusConnection, std::string> busConnect(const std::string& address) {
    GError* error = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    BusConnection connection(g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error));
    if (!connection)
        return std::unexpected(busTakeMessage(error));
    return connection;
}

void busClose(const BusConnection& connection) {
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
}

// The session bus the user's session runs, if any. Never D-Bus's "autolaunch", which would start a bus of its own.
std::optional<std::string> busSessionAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat status {};
        if (::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            return "unix:path=" + socket;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> busAddressOfSession(std::chrono::milliseconds timeout) {
    auto sessionAddress = busSessionAddress();
    if (!sessionAddress)
        return std::unexpected("no accessibility bus: no display names one and there is no session bus");
    auto connection = busConnect(*sessionAddress);
    if (!connection)
        return std::unexpected("the session bus does not answer: " + connection.error());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection->get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  busTimeoutMs(timeout), nullptr, &error);
    busClose(*connection);
    if (!reply)
        return std::unexpected("no accessibility bus on the session bus: " + busTakeMessage(error));
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::string found = address ? address : "";
    g_variant_unref(reply);
    if (found.empty())
        return std::unexpected("the session bus gave an empty accessibility bus address");
    return found;
}

std::expected<void, std::string> busAnswers(const std::string& address, std::chrono::milliseconds timeout) {
    auto connection = busConnect(address);
    if (!connection)
        return std::unexpected(connection.error());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, busTimeoutMs(timeout), nullptr, &error);
    busClose(*connection);
    if (!reply)
        return std::unexpected(busTakeMessage(error));
    g_variant_unref(reply);
    return {};
}

} // namespace

std::expected<std::string, std::string> findAnsweringAccessibilityBus(std::chrono::milliseconds timeout) {
    std::string address;
    if (const char* fromEnvironment = std::getenv("AT_SPI_BUS_ADDRESS"); fromEnvironment && *fromEnvironment) {
        address = fromEnvironment;
    } else if (auto fromDisplay = busAddressOfDisplay()) {
        address = *fromDisplay;
    } else {
        auto fromSession = busAddressOfSession(timeout);
        if (!fromSession)
            return std::unexpected(fromSession.error());
        address = *fromSession;
    }
    if (auto answered = busAnswers(address, timeout); !answered)
        return std::unexpected("the accessibility bus at " + address + " does not answer: " + answered.error());
    return address;
}

} // namespace orvane::platform::linux_host
