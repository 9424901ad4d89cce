/*
 * Finds the address of the accessibility bus and checks that it answers. It tries
 * $AT_SPI_BUS_ADDRESS, then a string property on the X display's root window read over xcb, then
 * an org.a11y.Bus GetAddress call on the session bus. Every bus is reached through a private
 * libdbus connection that is registered, used for one blocking call and closed when the handle
 * goes out of scope. Every failure is returned as text naming the step that failed.
 */
#include "platform/linux/atspi/AccessibilityBus.h"

#include <dbus/dbus.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace orvane::platform::linux_host {

namespace {

// libdbus rather than GIO's D-Bus: libatspi speaks libdbus itself, and GIO would otherwise be paged in (with a
// worker thread of its own) for these two calls alone.
struct BusConnectionRelease {
    // A private libdbus connection must be closed before its last reference is dropped.
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using BusConnection = std::unique_ptr<DBusConnection, BusConnectionRelease>;

struct BusMessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using BusMessage = std::unique_ptr<DBusMessage, BusMessageRelease>;

// Frees the error so the same DBusError can be passed to the next call; "unknown error" covers a
// failure that set no message.
std::string busTakeMessage(DBusError& error) {
    std::string message = dbus_error_is_set(&error) && error.message ? error.message : "unknown error";
    dbus_error_free(&error);
    return message;
}

// A zero or negative duration becomes 1 ms, so libdbus is never handed -1, its "use the default
// timeout" value.
int busTimeoutMs(std::chrono::milliseconds timeout) {
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 1));
}

// The X root window's AT_SPI_BUS property, which the bus launcher sets on the display it serves.
std::optional<std::string> busAddressOfDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return std::nullopt;
    int screenNumber = 0;
    // xcb_connect returns a connection object even when it fails, so the disconnect at the end
    // runs on every path.
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    std::optional<std::string> address;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "AT_SPI_BUS";
        // With only_if_exists set, the atom is NONE when no client ever created the name, and then
        // no root window can carry the property.
        auto* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
        const xcb_setup_t* setup = xcb_get_setup(connection);
        auto screens = xcb_setup_roots_iterator(setup);
        // Steps to the screen the display name picks: ":0.1" gives screen number 1 and one step.
        for (int index = 0; index < screenNumber && screens.rem; ++index)
            xcb_screen_next(&screens);
        if (atom && atom->atom != XCB_ATOM_NONE && screens.rem) {
            // Offset and length count 32-bit units, so up to 16 KiB of a STRING property is read.
            auto* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, screens.data->root, atom->atom, XCB_ATOM_STRING, 0, 4096),
                nullptr);
            // Only 8-bit data is taken, where the value length is a byte count.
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

// A private connection, registered on the bus (never libdbus's shared one, which ends the process when its bus goes
// away).
std::expected<BusConnection, std::string> busConnect(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    BusConnection connection(dbus_connection_open_private(address.c_str(), &error));
    if (!connection)
        return std::unexpected(busTakeMessage(error));
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    // Sends Hello; a message bus answers no method call before this.
    if (!dbus_bus_register(connection.get(), &error))
        return std::unexpected(busTakeMessage(error));
    return connection;
}

// Calls a method without arguments whose answer is one string.
std::expected<std::string, std::string> busCallForString(const BusConnection& connection, const char* destination,
                                                         const char* path, const char* interface, const char* method,
                                                         std::chrono::milliseconds timeout) {
    BusMessage call(dbus_message_new_method_call(destination, path, interface, method));
    if (!call)
        return std::unexpected("out of memory");
    DBusError error;
    dbus_error_init(&error);
    BusMessage reply(
        dbus_connection_send_with_reply_and_block(connection.get(), call.get(), busTimeoutMs(timeout), &error));
    if (!reply)
        return std::unexpected(busTakeMessage(error));
    const char* text = nullptr;
    // `text` points into the reply, so it is copied into a string before the reply is freed.
    if (!dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        return std::unexpected(busTakeMessage(error));
    return std::string(text ? text : "");
}

// The session bus the user's session runs, if any. Never D-Bus's "autolaunch", which would start a bus of its own.
std::optional<std::string> busSessionAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // Falls back to the conventional socket, e.g. "/run/user/1000/bus" becomes
        // "unix:path=/run/user/1000/bus", but only if a socket exists there.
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
    // Asking org.a11y.Bus may make the session bus start that service, so the reply can take up to
    // `timeout`.
    auto found = busCallForString(*connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", timeout);
    if (!found)
        return std::unexpected("no accessibility bus on the session bus: " + found.error());
    if (found->empty())
        return std::unexpected("the session bus gave an empty accessibility bus address");
    return found;
}

std::expected<void, std::string> busAnswers(const std::string& address, std::chrono::milliseconds timeout) {
    auto connection = busConnect(address);
    if (!connection)
        return std::unexpected(connection.error());
    // GetId is answered by the bus daemon itself; any string reply proves the bus responds, and
    // the id is thrown away.
    auto answered = busCallForString(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetId", timeout);
    if (!answered)
        return std::unexpected(answered.error());
    return {};
}

} // namespace

std::expected<std::string, std::string> findAnsweringAccessibilityBus(std::chrono::milliseconds timeout) {
    std::string address;
    // The first source that yields an address is final: if that bus does not answer, the later
    // sources are not tried.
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
