/*
 * Starts and stops a dbus-daemon of the test's own and runs dbus-send against it. start makes a
 * fresh folder under /tmp, writes a bus configuration naming a socket in that folder and spawns
 * the daemon in the foreground. It returns only once the daemon has printed its address. The
 * destructor stops the daemon and deletes the folder. The daemon and dbus-send are given the same
 * reduced environment, whose HOME is that folder.
 */
#include "tests/support/PrivateMessageBus.h"

#include "tests/support/ChildProgram.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

constexpr auto kMessageBusStartLimit = std::chrono::seconds(15);

// A session bus that listens only on the socket put in place of @SOCKET@, authenticates clients by
// their credentials (EXTERNAL), and lets every client send to, eavesdrop on and own any name.
constexpr const char* kMessageBusConfiguration = R"(<!DOCTYPE busconfig PUBLIC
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

// Only PATH, HOME and LC_ALL reach the daemon and dbus-send: PATH falls back to /usr/bin:/bin when
// unset, and HOME is the bus's folder.
std::vector<std::string> messageBusEnvironment(const std::filesystem::path& home) {
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.string(), "LC_ALL=C"};
}

} // namespace

std::expected<std::unique_ptr<PrivateMessageBus>, std::string> PrivateMessageBus::start() {
    const auto program = findProgram("dbus-daemon");
    if (!program) {
        return std::unexpected("no dbus-daemon program on PATH (scripts/setup installs it)");
    }
    char folder[] = "/tmp/orvane-bus-XXXXXX"; // short: a socket path has room for 107 bytes only
    // mkdtemp replaces the XXXXXX in place, so folder then holds the path of the directory it
    // made.
    if (!::mkdtemp(folder)) {
        return std::unexpected(std::string("cannot make a folder for the bus: ") + std::strerror(errno));
    }
    // From here an early return destroys the object; its destructor stops the daemon when pid_ is
    // set and removes the folder.
    std::unique_ptr<PrivateMessageBus> bus(new PrivateMessageBus());
    bus->directory_ = folder;
    const auto socket = bus->directory_ / "bus";
    bus->address_ = "unix:path=" + socket.string();
    std::string configuration = kMessageBusConfiguration;
    // 8 is the length of "@SOCKET@".
    configuration.replace(configuration.find("@SOCKET@"), 8, socket.string());
    // The temporary stream is flushed and closed at the end of this statement, before the daemon
    // reads the file.
    std::ofstream(bus->directory_ / "bus.conf") << configuration;

    // --nofork keeps the daemon a child that this process can poll with waitpid; --print-address=1
    // writes the address to standard output, which lands in bus.out.
    auto pid = spawnProgram(
        *program,
        {"--config-file=" + (bus->directory_ / "bus.conf").string(), "--nofork", "--nopidfile", "--print-address=1"},
        messageBusEnvironment(bus->directory_), bus->directory_ / "bus.out", bus->directory_ / "bus.log");
    if (!pid) {
        return std::unexpected(pid.error());
    }
    bus->pid_ = *pid;
    const auto deadline = std::chrono::steady_clock::now() + kMessageBusStartLimit;
    // The socket file appears at bind, a moment before the daemon listens; the address it prints comes after.
    const auto listening = [&] {
        const auto printed = readWholeFile(bus->directory_ / "bus.out");
        return !printed.empty() && printed.back() == '\n';
    };
    while (!listening()) {
        int status = 0;
        // WNOHANG returns at once; a daemon that has already exited is reaped here, and pid_ = -1
        // keeps the destructor from stopping a process that is gone.
        if (::waitpid(bus->pid_, &status, WNOHANG) == bus->pid_) {
            bus->pid_ = -1;
            return std::unexpected("dbus-daemon stopped at start: " + readWholeFile(bus->directory_ / "bus.log"));
        }
        // On timeout pid_ stays set, so the destructor stops the daemon that never listened.
        if (std::chrono::steady_clock::now() > deadline) {
            return std::unexpected("dbus-daemon did not listen in time");
        }
        // Polls a process that is starting up; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return bus;
}

PrivateMessageBus::~PrivateMessageBus() {
    if (pid_ > 0) {
        stopChild(pid_);
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::expected<std::string, std::string> PrivateMessageBus::send(const std::vector<std::string>& arguments) const {
    const auto program = findProgram("dbus-send");
    if (!program) {
        return std::unexpected("no dbus-send program on PATH (scripts/setup installs it)");
    }
    // Points dbus-send at this daemon; the caller's arguments follow unchanged.
    std::vector<std::string> all = {"--bus=" + address_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runProgram(*program, all, messageBusEnvironment(directory_), directory_);
}

} // namespace orvane::testsupport
