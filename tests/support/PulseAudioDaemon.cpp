/*
 * Runs a pulseaudio of the test's own whose paths all lie under a fresh folder in /tmp, and runs
 * pactl against it. start writes a startup script made of the caller's lines plus a
 * native-protocol socket, and spawns the daemon in the foreground. It then polls until that socket
 * takes a connection, the daemon exits, or time runs out. The destructor stops the daemon and
 * deletes the folder. environment() is given to both the daemon and pactl, so they agree on
 * runtime, state and server.
 */
#include "tests/support/PulseAudioDaemon.h"

#include "tests/support/ChildProgram.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::testsupport {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(15);

// True once a connection to the socket succeeds, which happens only after the daemon listens on
// it; the connection is closed at once.
bool accepts(const std::filesystem::path& socketPath) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // address is zero-filled, so copying at most one byte less than sun_path leaves the path
    // terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

std::vector<std::string> PulseAudioDaemon::environment() const {
    const char* path = std::getenv("PATH");
    // HOME, the XDG folders and PulseAudio's runtime and state paths all point into the daemon's
    // folder, so nothing of the user's own setup is read or written; PULSE_SERVER takes server().
    return {
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
        "HOME=" + directory_.string(),
        "XDG_RUNTIME_DIR=" + (directory_ / "xdg").string(),
        "XDG_CONFIG_HOME=" + (directory_ / "config").string(),
        "PULSE_RUNTIME_PATH=" + (directory_ / "runtime").string(),
        "PULSE_STATE_PATH=" + (directory_ / "state").string(),
        "PULSE_SERVER=" + server(),
        "LC_ALL=C",
    };
}

std::expected<std::unique_ptr<PulseAudioDaemon>, std::string>
PulseAudioDaemon::start(const std::vector<std::string>& script) {
    auto program = findProgram("pulseaudio");
    if (!program)
        return std::unexpected("no pulseaudio program on PATH (scripts/setup installs it)");
    // Made before the folder exists: if mkdtemp fails, directory_ stays empty and the destructor's
    // check skips remove_all.
    std::unique_ptr<PulseAudioDaemon> daemon(new PulseAudioDaemon());
    char folder[] = "/tmp/orvane-pulse-XXXXXX"; // short: a socket path has room for 107 bytes only
    if (!::mkdtemp(folder))
        return std::unexpected(std::string("cannot make a folder for the daemon: ") + std::strerror(errno));
    daemon->directory_ = folder;
    // The subfolders that environment() names must exist before the daemon starts.
    for (const char* sub : {"xdg", "config", "runtime", "state"})
        std::filesystem::create_directories(daemon->directory_ / sub);
    daemon->socket_ = daemon->directory_ / "native";

    // The daemon is given -n, which skips its default script, so only the lines of this file are
    // loaded.
    const auto scriptPath = daemon->directory_ / "daemon.pa";
    {
        // Scoped so that the stream is flushed and closed before pulseaudio reads the script.
        std::ofstream out(scriptPath);
        for (const auto& line : script)
            out << line << "\n";
        // Appended after the caller's lines; anonymous authentication lets a client connect
        // without a cookie, and this socket is the one accepts() probes.
        out << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << daemon->socket_.string() << "\n";
    }
    // Not a system daemon even under root (CI runs as root): every path is the test's own.
    auto pid = spawnProgram(
        *program,
        {"--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "--realtime=no",
         "--high-priority=no", "--disable-shm=yes", "-n", "-F", scriptPath.string(), "--log-target=stderr"},
        daemon->environment(), daemon->directory_ / "stdout.log", daemon->directory_ / "daemon.log");
    if (!pid)
        return std::unexpected(pid.error());
    daemon->pid_ = *pid;

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!accepts(daemon->socket_)) {
        int status = 0;
        // A daemon that exits while starting is reaped here; pid_ = -1 keeps the destructor from
        // stopping it, and its log says why it stopped.
        if (::waitpid(daemon->pid_, &status, WNOHANG) == daemon->pid_) {
            daemon->pid_ = -1;
            return std::unexpected("pulseaudio stopped at start: " + readWholeFile(daemon->directory_ / "daemon.log"));
        }
        // On timeout pid_ stays set, so the destructor stops the daemon.
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("pulseaudio did not accept clients in time: " +
                                   readWholeFile(daemon->directory_ / "daemon.log"));
        // Polls a process that is starting up; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return daemon;
}

PulseAudioDaemon::~PulseAudioDaemon() {
    stopChild(pid_);
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

std::expected<std::string, std::string> PulseAudioDaemon::pactl(const std::vector<std::string>& arguments) const {
    auto program = findProgram("pactl");
    if (!program)
        return std::unexpected("no pactl program on PATH (scripts/setup installs it)");
    // Given environment(), so pactl reaches this daemon through PULSE_SERVER and runs in its
    // folder.
    return runProgram(*program, arguments, environment(), directory_);
}

} // namespace orvane::testsupport
