#pragma once

// Media players we did not write, on a session bus of the test's own: mpv with the mpv-mpris plugin, each playing a
// generated tone in a loop with no audio output, asked what they do over the bus (dbus-send) and told what to do by
// playerctl. Nothing reaches the user's session bus or sound server.

#include "tests/support/PrivateMessageBus.h"
#include "tests/support/TemporaryDirectory.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

class MprisPlayerPeers {
public:
    // The private bus, or why the players cannot run here (a program or the plugin missing).
    [[nodiscard]] static std::expected<std::unique_ptr<MprisPlayerPeers>, std::string> start();
    ~MprisPlayerPeers();
    MprisPlayerPeers(const MprisPlayerPeers&) = delete;
    MprisPlayerPeers& operator=(const MprisPlayerPeers&) = delete;

    const std::string& busAddress() const { return bus_->address(); }

    // Starts one more mpv and waits until it plays on the bus; its player name as playerctl knows it ("mpv" for the
    // first, "mpv.instance<pid>" for later ones).
    [[nodiscard]] std::expected<std::string, std::string> startPlayer();
    // "Playing", "Paused" or "Stopped", as the player reports it on the bus.
    [[nodiscard]] std::expected<std::string, std::string> status(const std::string& player) const;
    // Waits on the bus until the player reports `expected`: it is asked once, then again whenever it announces a
    // change of its properties. Why not, with the last status seen, when that did not come within `limit`.
    [[nodiscard]] std::expected<void, std::string> waitForStatus(const std::string& player, std::string_view expected,
                                                                 std::chrono::milliseconds limit) const;
    // Stops one player's process (SIGSTOP) so that it answers nothing, and lets it go on (SIGCONT): a player that hangs
    // for a moment, whose calls queue up meanwhile and take effect once it runs again. `freeze` returns once every
    // thread of the player has stopped (a thread running on another processor stops a moment after the signal); false
    // when that did not come within a guard against a hang.
    [[nodiscard]] bool freeze(const std::string& player);
    void thaw(const std::string& player);
    // A client written for the tests (tests/support/programs/mpris_hostile_player.py) that misbehaves as a player on
    // the same bus: `silent` owns `names` player names and never answers a call to any of them; `hugeIdentity` owns
    // one, answers that it plays and names a desktop entry of 8 MiB. Returns once it owns its names.
    enum class HostilePlayer { silent, hugeIdentity };
    [[nodiscard]] std::expected<void, std::string> startHostilePlayer(HostilePlayer kind, int names = 1);
    // How many calls the hostile clients have received so far.
    std::size_t callsToHostilePlayers() const;
    // A player written for the tests (tests/support/programs/mpris_scripted_player.py) that says exactly what a test
    // needs: it owns "org.mpris.MediaPlayer2.<name>", names `name` as its desktop entry, reports `status`, and takes
    // Play, Pause and Stop, announcing each change with PropertiesChanged.
    struct ScriptedPlayer {
        std::string name;
        std::string status = "Playing";
        // Repeats its status, unchanged, in a PropertiesChanged sent whenever it is asked for it, before its answer: as
        // players do now and then (mpv at every loop of a file), and sure to fall within the question of whoever asked.
        bool repeatsWhenAsked = false;
        // Changes its status without announcing it.
        bool changesQuietly = false;
    };
    // Starts one and returns once it owns its name; its player name ("<name>").
    [[nodiscard]] std::expected<std::string, std::string> startScriptedPlayer(const ScriptedPlayer& player);
    // How many times a scripted player has announced its status so far.
    std::size_t announcementsOf(const std::string& player) const;
    // Calls a method of a player's MPRIS player interface ("Play") and waits for its answer.
    [[nodiscard]] std::expected<void, std::string> tell(const std::string& player, const std::string& method) const;
    // Runs playerctl on the private bus with these arguments; its output.
    [[nodiscard]] std::expected<std::string, std::string> playerctl(const std::vector<std::string>& arguments) const;

private:
    MprisPlayerPeers() = default;
    std::vector<std::string> environment() const;
    // Starts one of the Python programs of tests/support/programs that writes FOLDER/ready once it owns its names, and
    // waits until it does; its pid.
    [[nodiscard]] std::expected<pid_t, std::string> startPythonPlayer(const std::string& script,
                                                                      const std::filesystem::path& folder,
                                                                      const std::vector<std::string>& arguments);

    TemporaryDirectory folder_;
    std::filesystem::path plugin_;
    std::filesystem::path tone_;
    std::unique_ptr<PrivateMessageBus> bus_;
    std::vector<pid_t> players_;
    std::vector<std::string> names_; // each player's name, as players_ holds its process
    std::vector<pid_t> hostile_;     // each writes its folder hostile<n>
    std::vector<pid_t> scripted_;    // each writes its folder scripted-<name>
};

} // namespace orvane::testsupport
