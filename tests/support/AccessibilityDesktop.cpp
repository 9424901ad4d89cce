/*
 * Starts and owns one private X display, session bus, AT-SPI bus launcher, registry and optional
 * window manager for the test process. shared builds the single instance once through start, which
 * runs the steps in order, each later step using an address an earlier one stored. Every step
 * spawns a program with environment(), logs into the desktop's temporary folder, and polls until
 * the service answers, the process exits or twenty seconds pass. The bus helpers open a fresh
 * D-Bus connection for every query, and the destructor stops the children in reverse order and
 * deletes the folder.
 */
#include "tests/support/AccessibilityDesktop.h"

#include "tests/support/ChildProgram.h"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace orvane::testsupport {

namespace {

constexpr auto kDesktopStartLimit = std::chrono::seconds(20);

// As the secret-service fixture's bus: only carries messages; nothing is started on demand.
constexpr const char* kDesktopBusConfiguration = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Checks the fixed helper folders first and falls back to $PATH; the first executable found wins.
std::optional<std::filesystem::path> desktopLibexecProgram(const std::string& name) {
    for (const char* folder : {"/usr/libexec", "/usr/lib/at-spi2-core", "/usr/lib/x86_64-linux-gnu/at-spi2-core"}) {
        const auto path = std::filesystem::path(folder) / name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return findProgram(name);
}

// Reaps the child without blocking if it has already exited; the pid becomes -1 so a later stop
// skips it, which is also how hasWindowManager turns false for a window manager that died.
bool desktopExited(pid_t& pid) {
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return true;
    }
    return false;
}

// stopChild ignores pids of 0 or less, so resetting to -1 makes a second stop, or a stop of a
// child never started, do nothing.
void desktopStop(pid_t& pid) {
    stopChild(pid);
    pid = -1;
}

struct DesktopConnectionRelease {
    void operator()(GDBusConnection* connection) const {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};
using DesktopConnection = std::unique_ptr<GDBusConnection, DesktopConnectionRelease>;

DesktopConnection desktopConnect(const std::string& address) {
    // Authenticates as a client and registers with the bus, so the connection gets a unique name
    // and can call the bus daemon and the services on it; a failed connect yields a null pointer
    // and its reason is dropped.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GError* error = nullptr;
    DesktopConnection connection(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error));
    g_clear_error(&error);
    return connection;
}

// The bus's answer to a method without arguments that returns one string; none when it fails.
std::optional<std::string> desktopCallForString(const std::string& address, const char* destination, const char* path,
                                                const char* interface, const char* method, GVariant* arguments) {
    auto connection = desktopConnect(address);
    if (!connection) {
        // The arguments variant is floating and the call would have consumed it; sinking and then
        // dropping it frees it when the call is never made.
        if (arguments)
            g_variant_unref(g_variant_ref_sink(arguments));
        return std::nullopt;
    }
    GError* error = nullptr;
    // NO_AUTO_START keeps the bus from launching a service on demand, and the 2000 ms timeout
    // limits one stuck call to two seconds of a step's twenty.
    GVariant* reply = g_dbus_connection_call_sync(connection.get(), destination, path, interface, method, arguments,
                                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
    g_clear_error(&error);
    if (!reply)
        return std::nullopt;
    std::optional<std::string> answer;
    // Only string and boolean replies are understood; a boolean becomes "true" or "false", and any
    // other reply type leaves the answer empty, as for a failure.
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
        const gchar* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        answer = text ? text : "";
    } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
        gboolean value = FALSE;
        g_variant_get(reply, "(b)", &value);
        answer = value ? "true" : "false";
    }
    g_variant_unref(reply);
    return answer;
}

bool desktopNameOwned(const std::string& address, const char* name) {
    // NameHasOwner answers with a boolean, so a failed call and a name without owner both compare
    // unequal to "true".
    return desktopCallForString(address, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", g_variant_new("(s)", name)) == "true";
}

// An EWMH window manager names its check window on the root window once it manages the screen.
bool desktopWindowManagerReady(const std::string& display) {
    int screenNumber = 0;
    // xcb_connect returns a connection object even when it fails, which is why it is disconnected
    // unconditionally below.
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    bool ready = false;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        // only_if_exists is 1: if no client ever created the atom, the reply holds XCB_ATOM_NONE
        // and the screen counts as not ready.
        auto* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        if (atom && atom->atom != XCB_ATOM_NONE && screens.rem) {
            // Reads one 32-bit window id from the first screen's root window; any non-empty value
            // counts as a managing window manager.
            auto* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, screens.data->root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                nullptr);
            ready = property && xcb_get_property_value_length(property) > 0;
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return ready;
}

} // namespace

std::expected<AccessibilityDesktop*, std::string> AccessibilityDesktop::shared() {
    // Initialised once, thread-safely, on the first call; a failed start is kept too, so every
    // later call returns the same error without retrying.
    static const auto started = []() -> std::expected<std::unique_ptr<AccessibilityDesktop>, std::string> {
        std::unique_ptr<AccessibilityDesktop> desktop(new AccessibilityDesktop());
        // Only after every step succeeded is this process's own AT_SPI_BUS_ADDRESS pointed at the
        // accessibility bus, before any test connects through libatspi.
        if (auto running = desktop->start(); !running)
            return std::unexpected(running.error());
        ::setenv("AT_SPI_BUS_ADDRESS", desktop->accessibilityBus_.c_str(), 1);
        return desktop;
    }();
    if (!started)
        return std::unexpected(started.error());
    return started->get();
}

// Stops the children in reverse start order, so the session bus goes last of them; the display
// goes before the folder holding the sockets and logs is removed.
AccessibilityDesktop::~AccessibilityDesktop() {
    desktopStop(windowManagerPid_);
    desktopStop(registryPid_);
    desktopStop(launcherPid_);
    desktopStop(sessionBusPid_);
    display_.reset();
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

// Exactly these variables reach an application; nothing else of this process's environment is
// passed on. display() dereferences display_, so this may only be called once the X server has
// started.
std::vector<std::string> AccessibilityDesktop::environment() const {
    const char* path = std::getenv("PATH");
    return {
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
        "HOME=" + (directory_ / "home").string(),
        "XDG_RUNTIME_DIR=" + (directory_ / "runtime").string(),
        "XDG_CONFIG_HOME=" + (directory_ / "config").string(),
        "XDG_CACHE_HOME=" + (directory_ / "cache").string(),
        "DISPLAY=" + display(),
        "DBUS_SESSION_BUS_ADDRESS=" + sessionBus_,
        "AT_SPI_BUS_ADDRESS=" + accessibilityBus_,
        "GDK_BACKEND=x11",
        "LANG=C.UTF-8",
        "LC_ALL=C.UTF-8",
        "PYTHONIOENCODING=utf-8",
        "NO_AT_BRIDGE=0",
    };
}

std::filesystem::path AccessibilityDesktop::scratchFolder(const std::string& name) const {
    const auto folder = directory_ / "apps" / name;
    std::filesystem::create_directories(folder);
    return folder;
}

std::expected<void, std::string> AccessibilityDesktop::start() {
    // Both helpers are checked before anything starts, which lets startBusLauncher and
    // startRegistry dereference their lookups without testing them.
    if (!desktopLibexecProgram("at-spi-bus-launcher") || !desktopLibexecProgram("at-spi2-registryd"))
        return std::unexpected("no AT-SPI bus launcher or registry installed (scripts/setup installs at-spi2-core)");
    auto display = XvfbDisplay::start();
    if (!display)
        return std::unexpected(display.error());
    display_ = std::move(*display);
    char folder[] = "/tmp/orvane-a11y-XXXXXX"; // short: a socket path has room for 107 bytes only
    // mkdtemp replaces the six X characters in place and creates the folder with owner-only
    // access.
    if (!::mkdtemp(folder))
        return std::unexpected(std::string("cannot make a folder for the desktop: ") + std::strerror(errno));
    directory_ = folder;
    // Creates the folders environment() points at; the runtime folder then gets owner-only access,
    // as the XDG base directory rules require of XDG_RUNTIME_DIR.
    for (const char* sub : {"home", "runtime", "config", "cache", "apps"})
        std::filesystem::create_directories(directory_ / sub);
    ::chmod((directory_ / "runtime").c_str(), 0700);
    // The first failing step ends the start; children already running are stopped and the folder
    // removed by the destructor.
    if (auto bus = startSessionBus(); !bus)
        return bus;
    if (auto launcher = startBusLauncher(); !launcher)
        return launcher;
    if (auto registry = startRegistry(); !registry)
        return registry;
    // The window manager is optional: its failure is not reported and the start still succeeds.
    startWindowManager();
    return {};
}

std::expected<void, std::string> AccessibilityDesktop::startSessionBus() {
    auto program = findProgram("dbus-daemon");
    if (!program)
        return std::unexpected("no dbus-daemon program on PATH (scripts/setup installs it)");
    const auto socket = directory_ / "bus";
    sessionBus_ = "unix:path=" + socket.string();
    {
        std::string configuration = kDesktopBusConfiguration;
        // 8 is the length of "@SOCKET@", which occurs once in the configuration.
        configuration.replace(configuration.find("@SOCKET@"), 8, socket.string());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before dbus-daemon reads it.
        std::ofstream(directory_ / "bus.conf") << configuration;
    }
    auto pid =
        spawnProgram(*program, {"--config-file=" + (directory_ / "bus.conf").string(), "--nofork", "--nopidfile"},
                     environment(), directory_ / "bus.out", directory_ / "bus.log");
    if (!pid)
        return std::unexpected(pid.error());
    sessionBusPid_ = *pid;
    const auto deadline = std::chrono::steady_clock::now() + kDesktopStartLimit;
    // The socket file appearing is taken as the sign that the daemon listens.
    while (!std::filesystem::exists(socket)) {
        if (desktopExited(sessionBusPid_))
            return std::unexpected("dbus-daemon stopped at start: " + readWholeFile(directory_ / "bus.log"));
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("dbus-daemon did not listen in time");
        // Polls a process that is starting up; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

std::expected<void, std::string> AccessibilityDesktop::startBusLauncher() {
    auto program = desktopLibexecProgram("at-spi-bus-launcher");
    auto pid = spawnProgram(*program, {"--launch-immediately", "--a11y=1"}, environment(), directory_ / "launcher.out",
                            directory_ / "launcher.log");
    if (!pid)
        return std::unexpected(pid.error());
    launcherPid_ = *pid;
    const auto deadline = std::chrono::steady_clock::now() + kDesktopStartLimit;
    for (;;) {
        // Ready only when the launcher owns org.a11y.Bus on the session bus and GetAddress returns
        // a non-empty address; a fresh connection is opened for each check.
        if (desktopNameOwned(sessionBus_, "org.a11y.Bus")) {
            auto address = desktopCallForString(sessionBus_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                "GetAddress", nullptr);
            if (address && !address->empty()) {
                accessibilityBus_ = *address;
                return {};
            }
        }
        // Checked after the query, so a launcher that answered and then exited still counts as
        // started.
        if (desktopExited(launcherPid_))
            return std::unexpected("at-spi-bus-launcher stopped at start: " +
                                   readWholeFile(directory_ / "launcher.log"));
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("at-spi-bus-launcher did not serve the accessibility bus in time: " +
                                   readWholeFile(directory_ / "launcher.log"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::expected<void, std::string> AccessibilityDesktop::startRegistry() {
    auto program = desktopLibexecProgram("at-spi2-registryd");
    // environment() now carries the accessibility bus address found by the launcher step.
    auto pid = spawnProgram(*program, {}, environment(), directory_ / "registry.out", directory_ / "registry.log");
    if (!pid)
        return std::unexpected(pid.error());
    registryPid_ = *pid;
    const auto deadline = std::chrono::steady_clock::now() + kDesktopStartLimit;
    // The registry's name is looked up on the accessibility bus, not on the session bus.
    while (!desktopNameOwned(accessibilityBus_, "org.a11y.atspi.Registry")) {
        if (desktopExited(registryPid_))
            return std::unexpected("at-spi2-registryd stopped at start: " + readWholeFile(directory_ / "registry.log"));
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("at-spi2-registryd did not register in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

void AccessibilityDesktop::startWindowManager() {
    auto program = findProgram("openbox");
    if (!program)
        return;
    auto pid =
        spawnProgram(*program, {"--sm-disable"}, environment(), directory_ / "openbox.out", directory_ / "openbox.log");
    if (!pid)
        return;
    windowManagerPid_ = *pid;
    // Applications mapped before the window manager manages the screen would be focused by whoever comes first.
    const auto deadline = std::chrono::steady_clock::now() + kDesktopStartLimit;
    // Waits for the check-window property, the deadline or the window manager's exit, whichever
    // comes first; none of them is an error, and after a timeout windowManagerPid_ stays set.
    while (!desktopWindowManagerReady(display()) && std::chrono::steady_clock::now() < deadline &&
           !desktopExited(windowManagerPid_))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace orvane::testsupport
