#pragma once

#include "platform/Log.h"
#include "platform/NowPlayingControl.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace orvane::concurrency {
class Executor;
} // namespace orvane::concurrency

namespace orvane::platform::linux_host {

// The now-playing application of a Linux desktop: the media players on the session bus that speak MPRIS
// ("org.mpris.MediaPlayer2.*": music players, video players, browsers).
//
// The now-playing item is the player whose PlaybackStatus is "Playing"; when several play, the one that started playing
// most recently, else the one that joined the bus last. A start is a change of a player's status heard on the bus (in
// its PropertiesChanged signals, or found by a query), or a player joining the bus playing while we listen; a status
// said again unchanged is no news (mpv repeats its status at every loop of a file). Its identity, in
// place of a bundle identifier, is its DesktopEntry and its bus name's suffix ("mpv:mpv.instance4242"), so two copies
// of one player count as different applications. pause() pauses the player the last query reported; play() resumes the
// one pause() paused, and only that one. A Pause whose answer does not come in time may still have paused the player:
// play() then reads the player's PlaybackStatus and resumes it only when it is "Paused".
//
// Every bus call runs on a thread of this object's own, started by the first request, so a player that hangs never
// holds up the main thread; answers are posted to the main executor. A query asks every player at once and waits for
// them under one short deadline: players that never answer (or a client owning many player names) cost that deadline
// once, and count as not playing. What a query takes from the bus is bounded: one name per connection, a few dozen
// connections, short property values (a longer one is refused, not copied); so is what is remembered of the players
// that join between queries. Destroying the object stops the thread
// at once, whatever it waits for. Without a session bus, or while no player plays, the answer is "no item".
class MprisNowPlaying final : public NowPlayingControl {
public:
    static constexpr const char* kPlayerBusPrefix = "org.mpris.MediaPlayer2.";

    struct Options {
        // The session bus; none: the user's (DBUS_SESSION_BUS_ADDRESS, else the per-user runtime folder's).
        std::optional<std::string> busAddress = std::nullopt;
        // How long a query may wait for the players' answers in all (they are asked at once), and a command for its
        // player's answer.
        std::chrono::milliseconds answerLimit{500};
    };

    MprisNowPlaying(concurrency::Executor& main, Logger logger);
    MprisNowPlaying(concurrency::Executor& main, Logger logger, Options options);
    ~MprisNowPlaying() override;
    MprisNowPlaying(const MprisNowPlaying&) = delete;
    MprisNowPlaying& operator=(const MprisNowPlaying&) = delete;

    void fetchNowPlaying(Completion completion) override;
    void pause() override;
    void play() override;

private:
    class BusThread;
    BusThread& bus();

    concurrency::Executor& main_;
    Logger logger_;
    Options options_;
    std::unique_ptr<BusThread> bus_;
};

} // namespace orvane::platform::linux_host
