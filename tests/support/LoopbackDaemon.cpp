/*
 * Starts a server program as a child process on a free loopback port with a temporary folder of
 * its own, then polls in real time until the port accepts a TCP connection, the child exits, or
 * the time limit passes. `start` finds the program, lets the caller write files into the folder,
 * fills the placeholders in the arguments, and spawns the child with a minimal PATH and its output
 * sent to files in that folder. The object it returns stops the child when destroyed; `pid_` is -1
 * when there is no child left to stop.
 */
#include "tests/support/LoopbackDaemon.h"

#include "tests/support/ChildProgram.h"
#include "tests/support/UnusedLoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace orvane::testsupport {

namespace {

// Upper bound on the real time `start` waits for the port to accept, even when the child keeps
// running without listening.
constexpr auto kDaemonStartLimit = std::chrono::seconds(20);

// Replaces every occurrence, and resumes the search after the inserted value so that text inside
// the value is not expanded again; for example "a{port}b{port}" with "8080" becomes "a8080b8080".
std::string substituted(std::string text, const std::string& name, const std::string& value) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// A successful connect means something listens on the port; the probe socket is closed either way,
// and CLOEXEC keeps it out of any child spawned meanwhile.
bool acceptsConnections(std::uint16_t port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return accepted;
}

} // namespace

std::expected<std::unique_ptr<LoopbackDaemon>, std::string>
LoopbackDaemon::start(const std::string& program, const std::vector<std::string>& arguments,
                      const std::function<void(const std::filesystem::path& folder, std::uint16_t port)>& prepare) {
    const auto path = findProgram(program);
    if (!path)
        return std::unexpected(program + " is not installed (scripts/setup installs it)");
    std::unique_ptr<LoopbackDaemon> daemon(new LoopbackDaemon());
    const auto& folder = daemon->folder_.path();
    // The port is chosen before `prepare` runs so the callback can write it into the configuration
    // it puts in the folder.
    daemon->port_ = unusedLoopbackPort();
    if (prepare)
        prepare(folder, daemon->port_);
    std::vector<std::string> command;
    for (const auto& argument : arguments)
        command.push_back(
            substituted(substituted(argument, "{port}", std::to_string(daemon->port_)), "{folder}", folder.string()));
    // `output()` later reads these two files back for error messages.
    auto pid = spawnProgram(*path, command, {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"}, folder / "output.txt",
                            folder / "errors.txt");
    if (!pid)
        return std::unexpected(pid.error());
    daemon->pid_ = *pid;
    const auto limit = std::chrono::steady_clock::now() + kDaemonStartLimit;
    // Each 20 ms round checks the port first, then whether the child has already exited.
    while (std::chrono::steady_clock::now() < limit) {
        if (acceptsConnections(daemon->port_))
            return daemon;
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the child has ended; `pid_` is then
        // reset so the destructor does not stop a child that is already reaped.
        if (::waitpid(daemon->pid_, &status, WNOHANG) == daemon->pid_) {
            daemon->pid_ = -1;
            return std::unexpected(program + " ended at start: " + daemon->output());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Returning the error destroys `daemon`, and because `pid_` is still set its destructor stops
    // the child that never listened.
    return std::unexpected(program + " did not start listening: " + daemon->output());
}

LoopbackDaemon::~LoopbackDaemon() {
    if (pid_ > 0)
        stopChild(pid_);
}

std::string LoopbackDaemon::output() const {
    return readWholeFile(folder_.path() / "output.txt") + readWholeFile(folder_.path() / "errors.txt");
}

} // namespace orvane::testsupport
