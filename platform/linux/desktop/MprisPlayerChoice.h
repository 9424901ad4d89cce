#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::linux_host {

// What the session bus tells about one MPRIS media player at the moment of a query.
struct MprisPlayerState {
    std::string busName;    // "org.mpris.MediaPlayer2.mpv.instance4242"
    std::string uniqueName; // its owner's connection, ":1.42"
    std::string playbackStatus;
    std::optional<std::string> desktopEntry;
    // When its playback status last changed, as a count of such changes seen on the bus; 0 when none was seen.
    std::uint64_t lastStatusChange = 0;
};

// The player that counts as now playing: of those whose status is "Playing", the one whose status changed last; among
// those never seen changing, the one whose connection is the youngest (the bus numbers connections as they come).
// None when no player plays.
std::optional<std::size_t> chooseNowPlaying(const std::vector<MprisPlayerState>& players);

// The player's identity where the application compares bundle identifiers: its DesktopEntry and the suffix of its bus
// name ("mpv:mpv.instance4242"), or the suffix alone when it names no desktop entry.
std::string mprisPlayerIdentity(const MprisPlayerState& player);

// The connection number of a unique bus name (":1.42" gives 42); 0 for what is no unique name.
std::uint64_t uniqueNameSerial(std::string_view uniqueName);

} // namespace orvane::platform::linux_host
