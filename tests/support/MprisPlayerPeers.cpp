#include "tests/support/MprisPlayerPeers.h"

#include "tests/support/ChildProgram.h"
#include "tests/support/TestAudioFiles.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

namespace orvane::testsupport {
namespace {

constexpr auto kPlayerStartLimit = std::chrono::seconds(20);
// Where Debian's mpv-mpris puts the plugin.
const std::vector<std::filesystem::path> kMprisPluginPaths = {"/usr/lib/mpv-mpris/mpris.so",
                                                              "/etc/mpv/scripts/mpris.so"};

// Whether every thread of `pid` is stopped by a signal ("T" in its stat line, after the parenthesised name).
bool everyThreadStopped(pid_t pid) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::filesystem::directory_iterator threads(tasks, error);
    if (error)
        return false;
    for (const auto& thread : threads) {
        const std::string stat = readWholeFile(thread.path() / "stat");
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size() || stat[nameEnd + 2] != 'T')
            return false;
    }
    return true;
}

} // namespace

std::expected<std::unique_ptr<MprisPlayerPeers>, std::string> MprisPlayerPeers::start() {
    for (const char* program : {"mpv", "playerctl"}) {
        if (!findProgram(program))
            return std::unexpected(std::string("no ") + program + " program on PATH (scripts/setup installs it)");
    }
    std::unique_ptr<MprisPlayerPeers> peers(new MprisPlayerPeers());
    for (const auto& path : kMprisPluginPaths) {
        if (std::filesystem::exists(path)) {
            peers->plugin_ = path;
            break;
        }
    }
    if (peers->plugin_.empty())
        return std::unexpected("no MPRIS plugin for mpv (scripts/setup installs mpv-mpris)");
    auto bus = PrivateMessageBus::start();
    if (!bus)
        return std::unexpected(bus.error());
    peers->bus_ = std::move(*bus);
    peers->tone_ = peers->folder_.path() / "tone.wav";
    writeWaveFile(peers->tone_, linearChirp(16000, 2.0, 440, 440, 0.3f), 16000);
    return peers;
}

MprisPlayerPeers::~MprisPlayerPeers() {
    for (pid_t pid : players_) {
        ::kill(pid, SIGCONT); // a frozen player would not hear the request to end
        stopChild(pid);
    }
}

bool MprisPlayerPeers::freeze(const std::string& player) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] != player)
            continue;
        if (::kill(players_[i], SIGSTOP) != 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + kPlayerStartLimit;
        while (!everyThreadStopped(players_[i])) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Looks at the threads again; nothing of the code under test waits here.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    return false;
}

void MprisPlayerPeers::thaw(const std::string& player) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == player)
            ::kill(players_[i], SIGCONT);
    }
}

std::vector<std::string> MprisPlayerPeers::environment() const {
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
            "HOME=" + folder_.path().string(),
            "XDG_CONFIG_HOME=" + (folder_.path() / "config").string(),
            "XDG_RUNTIME_DIR=" + folder_.path().string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
            "LC_ALL=C"};
}

std::expected<std::string, std::string> MprisPlayerPeers::startPlayer() {
    const auto index = std::to_string(players_.size());
    auto pid = spawnProgram(*findProgram("mpv"),
                            {"--no-config", "--script=" + plugin_.string(), "--ao=null", "--vo=null", "--no-video",
                             "--loop-file=inf", "--input-terminal=no", "--really-quiet", tone_.string()},
                            environment(), folder_.path() / ("mpv" + index + ".out"),
                            folder_.path() / ("mpv" + index + ".log"));
    if (!pid)
        return std::unexpected(pid.error());
    players_.push_back(*pid);
    // The plugin takes "mpv" when it is free, else a name of its process's own.
    const std::string name = players_.size() == 1 ? "mpv" : "mpv.instance" + std::to_string(*pid);
    names_.push_back(name);
    const auto deadline = std::chrono::steady_clock::now() + kPlayerStartLimit;
    for (;;) {
        if (auto playing = status(name); playing && *playing == "Playing")
            return name;
        int exitStatus = 0;
        if (::waitpid(*pid, &exitStatus, WNOHANG) == *pid) {
            players_.pop_back();
            names_.pop_back();
            return std::unexpected("mpv stopped at start: " + readWholeFile(folder_.path() / ("mpv" + index + ".log")));
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("mpv did not play on the bus in time as " + name);
        // Polls a process that is starting up; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::expected<std::string, std::string> MprisPlayerPeers::status(const std::string& player) const {
    // Every player's line, so that "mpv" never stands for another instance of mpv.
    auto output = playerctl({"--all-players", "--format={{playerInstance}}={{status}}", "status"});
    if (!output)
        return output;
    std::string_view lines = *output;
    while (!lines.empty()) {
        const auto end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        if (line.starts_with(player + "="))
            return std::string(line.substr(player.size() + 1));
    }
    return std::unexpected("no player " + player + " on the bus");
}

std::expected<std::string, std::string> MprisPlayerPeers::playerctl(const std::vector<std::string>& arguments) const {
    return runProgram(*findProgram("playerctl"), arguments, environment(), folder_.path());
}

} // namespace orvane::testsupport
