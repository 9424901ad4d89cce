/*
 * Starts MPRIS players on a private session bus and questions them for the tests. start checks for
 * mpv, playerctl and the mpv plugin, starts the bus and writes the tone file that mpv loops. Real
 * mpv players are kept in players_, and their bus names in names_ at the same index. Python peers
 * are kept in hostile_ and scripted_, each with its own folder where it writes a ready file and
 * its logs. Peers are questioned through the bus's send, through sd-bus in waitForStatus, or
 * through playerctl, all with environment() pointing at the private bus and the temporary folder.
 * The destructor stops every child it started.
 */
#include "tests/support/MprisPlayerPeers.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TestAudioFiles.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>

namespace orvane::testsupport {
namespace {

// Also bounds the wait for a frozen player's threads.
constexpr auto kPlayerStartLimit = std::chrono::seconds(20);
// Where Debian's mpv-mpris puts the plugin.
const std::vector<std::filesystem::path> kMprisPluginPaths = {"/usr/lib/mpv-mpris/mpris.so",
                                                              "/etc/mpv/scripts/mpris.so"};

// Whether every thread of `pid` is stopped by a signal ("T" in its stat line, after the parenthesised name).
bool everyThreadStopped(pid_t pid) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::filesystem::directory_iterator threads(tasks, error);
    // A missing task directory, as for a process already gone, counts as not stopped.
    if (error)
        return false;
    for (const auto& thread : threads) {
        const std::string stat = readWholeFile(thread.path() / "stat");
        // The last ')' is used because the thread name itself may contain ')' or spaces. In "812
        // (mpv) T 1", the character two places after it is 'T'.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size() || stat[nameEnd + 2] != 'T')
            return false;
    }
    return true;
}

} // namespace

std::expected<std::unique_ptr<MprisPlayerPeers>, std::string> MprisPlayerPeers::start() {
    // Both programs are checked before anything is created, so a missing one leaves nothing
    // behind.
    for (const char* program : {"mpv", "playerctl"}) {
        if (!findProgram(program))
            return std::unexpected(std::string("no ") + program + " program on PATH (scripts/setup installs it)");
    }
    std::unique_ptr<MprisPlayerPeers> peers(new MprisPlayerPeers());
    // The first existing path wins.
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
    // Each kind of child is stopped through stopChild, and players are resumed first.
    for (pid_t pid : hostile_)
        stopChild(pid);
    for (pid_t pid : scripted_)
        stopChild(pid);
    for (pid_t pid : players_) {
        ::kill(pid, SIGCONT); // a frozen player would not hear the request to end
        stopChild(pid);
    }
}

bool MprisPlayerPeers::freeze(const std::string& player) {
    // Only the first player with that name is frozen.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] != player)
            continue;
        // SIGSTOP is delivered asynchronously, so the threads are checked afterwards.
        if (::kill(players_[i], SIGSTOP) != 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + kPlayerStartLimit;
        // Returns true only once every thread shows T, so a test that follows sees a player that
        // can no longer answer.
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
        // Every player with that name is resumed, and failures are ignored.
        if (names_[i] == player)
            ::kill(players_[i], SIGCONT);
    }
}

std::vector<std::string> MprisPlayerPeers::environment() const {
    const char* path = std::getenv("PATH");
    // The children get only these variables. PATH falls back to /usr/bin:/bin when the test's own
    // is unset.
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
            "HOME=" + folder_.path().string(),
            "XDG_CONFIG_HOME=" + (folder_.path() / "config").string(),
            "XDG_RUNTIME_DIR=" + folder_.path().string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
            "LC_ALL=C"};
}

std::expected<std::string, std::string> MprisPlayerPeers::startPlayer() {
    // The index is taken before the push, so the first player logs to mpv0.out and mpv0.log.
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
        // Playing on its own bus name shows both that the plugin registered and that playback has
        // started.
        if (auto playing = status(name); playing && *playing == "Playing")
            return name;
        int exitStatus = 0;
        // WNOHANG reaps the child only if it has already exited. Both vectors are then shortened
        // together so their indices stay aligned.
        if (::waitpid(*pid, &exitStatus, WNOHANG) == *pid) {
            players_.pop_back();
            names_.pop_back();
            return std::unexpected("mpv stopped at start: " + readWholeFile(folder_.path() / ("mpv" + index + ".log")));
        }
        // On timeout the player stays recorded, and the destructor stops it.
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("mpv did not play on the bus in time as " + name);
        // Polls a process that is starting up; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::expected<pid_t, std::string> MprisPlayerPeers::startPythonPlayer(const std::string& script,
                                                                      const std::filesystem::path& folder,
                                                                      const std::vector<std::string>& arguments) {
    const auto python = systemPython();
    if (!python)
        return std::unexpected("no python3 (scripts/setup installs it)");
    std::filesystem::create_directories(folder);
    // The script receives its folder and the bus address first, then the caller's arguments.
    std::vector<std::string> all = {
        (std::filesystem::path(kSourceDirectory) / "tests/support/programs" / script).string(), folder.string(),
        bus_->address()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto pid = spawnProgram(*python, all, environment(), folder / "output.txt", folder / "errors.txt");
    if (!pid)
        return std::unexpected(pid.error());
    const auto deadline = std::chrono::steady_clock::now() + kPlayerStartLimit;
    // The script signals that it is ready by creating this file in its folder.
    while (!std::filesystem::exists(folder / "ready")) {
        int exitStatus = 0;
        if (::waitpid(*pid, &exitStatus, WNOHANG) == *pid)
            return std::unexpected(script + " stopped at start: " + readWholeFile(folder / "errors.txt"));
        if (std::chrono::steady_clock::now() > deadline) {
            // Stopped here because it is recorded nowhere the destructor would find it.
            stopChild(*pid);
            return std::unexpected(script + " did not own its names in time: " + readWholeFile(folder / "errors.txt"));
        }
        // Polls a process that is starting up; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return *pid;
}

std::expected<void, std::string> MprisPlayerPeers::startHostilePlayer(HostilePlayer kind, int names) {
    // Numbered by hostile_'s size before the push, the same numbering callsToHostilePlayers reads
    // back. A failed start is not recorded, so the next start reuses its folder.
    const auto folder = folder_.path() / ("hostile" + std::to_string(hostile_.size()));
    auto pid = startPythonPlayer("mpris_hostile_player.py", folder,
                                 {kind == HostilePlayer::silent ? "silent" : "huge-identity", std::to_string(names)});
    if (!pid)
        return std::unexpected(pid.error());
    hostile_.push_back(*pid);
    return {};
}

std::size_t MprisPlayerPeers::callsToHostilePlayers() const {
    std::size_t calls = 0;
    for (std::size_t n = 0; n < hostile_.size(); ++n) {
        const std::string lines = readWholeFile(folder_.path() / ("hostile" + std::to_string(n)) / "calls.txt");
        // Counts newline-terminated lines, one per call recorded by the script.
        calls += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    }
    return calls;
}

std::expected<std::string, std::string> MprisPlayerPeers::startScriptedPlayer(const ScriptedPlayer& player) {
    std::vector<std::string> arguments = {player.name, player.status};
    if (player.repeatsWhenAsked)
        arguments.emplace_back("repeats-when-asked");
    if (player.changesQuietly)
        arguments.emplace_back("changes-quietly");
    // The folder is named after the player, and announcementsOf reads from the same one.
    auto pid = startPythonPlayer("mpris_scripted_player.py", folder_.path() / ("scripted-" + player.name), arguments);
    if (!pid)
        return std::unexpected(pid.error());
    scripted_.push_back(*pid);
    return player.name;
}

std::size_t MprisPlayerPeers::announcementsOf(const std::string& player) const {
    return completeLinesOf(folder_.path() / ("scripted-" + player) / "announced.txt").size();
}

std::expected<void, std::string> MprisPlayerPeers::tell(const std::string& player, const std::string& method) const {
    // --print-reply makes the call wait up to 5000 ms for an answer, so a failed or unknown method
    // comes back as an error.
    auto answered = bus_->send({"--print-reply", "--reply-timeout=5000", "--dest=org.mpris.MediaPlayer2." + player,
                                "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player." + method});
    if (!answered)
        return std::unexpected(answered.error());
    return {};
}

std::expected<std::string, std::string> MprisPlayerPeers::status(const std::string& player) const {
    // Asked of that one player's bus name, so that "mpv" never stands for another instance of mpv, and no other client
    // on the bus (one that never answers, say) is asked at all.
    auto output =
        bus_->send({"--print-reply=literal", "--reply-timeout=5000", "--dest=org.mpris.MediaPlayer2." + player,
                    "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                    "string:org.mpris.MediaPlayer2.Player", "string:PlaybackStatus"});
    // Errors from the bus are returned unchanged.
    if (!output)
        return output;
    // "   variant       string Playing": the status is the last word.
    std::string_view text = *output;
    // Trailing spaces and newlines are trimmed first, so the last space found is the one before
    // the word.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    const auto space = text.find_last_of(' ');
    // Output that is empty after trimming, or has no space, is reported with the raw text.
    if (text.empty() || space == std::string_view::npos)
        return std::unexpected("no status from player " + player + ": " + *output);
    return std::string(text.substr(space + 1));
}

std::expected<void, std::string> MprisPlayerPeers::waitForStatus(const std::string& player, std::string_view expected,
                                                                 std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    sd_bus* opened = nullptr;
    if (const int error = sd_bus_new(&opened); error < 0)
        return std::unexpected(std::string("no bus connection: ") + std::strerror(-error));
    // Flushed, closed and released on every return, including the early error paths.
    const std::unique_ptr<sd_bus, decltype(&sd_bus_flush_close_unref)> bus(opened, &sd_bus_flush_close_unref);
    if (const int error = sd_bus_set_address(bus.get(), busAddress().c_str()); error < 0)
        return std::unexpected("the bus address " + busAddress() + " is refused: " + std::strerror(-error));
    // Connects as a bus client, which makes sd-bus introduce itself to the bus at start.
    sd_bus_set_bus_client(bus.get(), 1);
    if (const int error = sd_bus_start(bus.get()); error < 0)
        return std::unexpected(std::string("the bus does not answer: ") + std::strerror(-error));
    // A player that hangs holds no question past the limit.
    sd_bus_set_method_call_timeout(
        bus.get(), static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(limit).count()));
    const std::string name = "org.mpris.MediaPlayer2." + player;
    // Listened for before the first question, so that no change between the answer and the wait goes unseen.
    const std::string changes = "type='signal',sender='" + name +
                                "',path='/org/mpris/MediaPlayer2',interface='org.freedesktop.DBus.Properties',"
                                "member='PropertiesChanged'";
    if (const int error = sd_bus_add_match(bus.get(), nullptr, changes.c_str(), nullptr, nullptr); error < 0)
        return std::unexpected(std::string("cannot listen to the player: ") + std::strerror(-error));
    std::string last = "no answer";
    while (true) {
        char* status = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // A synchronous Get of PlaybackStatus. On failure the bus error message, if any, becomes
        // the status to report.
        if (sd_bus_get_property_string(bus.get(), name.c_str(), "/org/mpris/MediaPlayer2",
                                       "org.mpris.MediaPlayer2.Player", "PlaybackStatus", &error, &status) >= 0) {
            last = status;
            std::free(status);
        } else {
            last = error.message ? error.message : "no answer";
        }
        sd_bus_error_free(&error);
        if (last == expected)
            return {};
        // Whatever arrived meanwhile is read; then the wait lasts until the next message on the bus. A player that
        // announced nothing is asked again after a while all the same.
        int processed = 0;
        // Drains everything queued, matched signals included. Their content is not read, because
        // the property is asked for again at the top of the loop.
        while ((processed = sd_bus_process(bus.get(), nullptr)) > 0) {
        }
        if (processed < 0)
            return std::unexpected(std::string("the bus went away: ") + std::strerror(-processed));
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return std::unexpected("the player still reports " + last);
        // Waits at most 500 ms, so a quiet player is still asked again. With a 2-second limit and
        // no signals, that is about five questions.
        const auto wait = std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(500));
        (void)sd_bus_wait(
            bus.get(), static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(wait).count()));
    }
}

std::expected<std::string, std::string> MprisPlayerPeers::playerctl(const std::vector<std::string>& arguments) const {
    // Runs playerctl in the temporary folder, with the same environment as the players.
    return runProgram(*findProgram("playerctl"), arguments, environment(), folder_.path());
}

} // namespace orvane::testsupport
