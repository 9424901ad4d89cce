/*
 * Picks which MPRIS player counts as now playing, builds the identity string a player is compared
 * under, and reads the connection serial from a unique bus name. chooseNowPlaying calls
 * uniqueNameSerial to break ties between players whose status changes were never seen.
 */
#include "platform/linux/desktop/MprisPlayerChoice.h"

#include <charconv>
#include <tuple>

namespace orvane::platform::linux_host {
namespace {

constexpr std::string_view kMprisBusPrefix = "org.mpris.MediaPlayer2.";
constexpr std::string_view kPlaying = "Playing";

} // namespace

std::optional<std::size_t> chooseNowPlaying(const std::vector<MprisPlayerState>& players) {
    std::optional<std::size_t> chosen;
    // Tuples compare element by element, so a seen change always outranks the serial. For example,
    // (3, 42) beats (0, 50), while (0, 50) beats (0, 42).
    const auto rank = [&](std::size_t index) {
        return std::tuple(players[index].lastStatusChange, uniqueNameSerial(players[index].uniqueName));
    };
    for (std::size_t index = 0; index < players.size(); ++index) {
        if (players[index].playbackStatus != kPlaying)
            continue;
        // The strict comparison keeps the lower index when two players rank equal.
        if (!chosen || rank(index) > rank(*chosen))
            chosen = index;
    }
    return chosen;
}

std::string mprisPlayerIdentity(const MprisPlayerState& player) {
    std::string_view suffix = player.busName;
    // A bus name without the prefix is kept whole as its own suffix.
    if (suffix.starts_with(kMprisBusPrefix))
        suffix.remove_prefix(kMprisBusPrefix.size());
    // An empty DesktopEntry is treated like a missing one, so the result never starts with ":".
    if (!player.desktopEntry || player.desktopEntry->empty())
        return std::string(suffix);
    return *player.desktopEntry + ":" + std::string(suffix);
}

std::uint64_t uniqueNameSerial(std::string_view uniqueName) {
    const auto dot = uniqueName.rfind('.');
    // Both the leading colon and a dot are required; "org.mpris.MediaPlayer2.mpv" therefore gives
    // 0.
    if (!uniqueName.starts_with(':') || dot == std::string_view::npos)
        return 0;
    std::uint64_t serial = 0;
    const auto digits = uniqueName.substr(dot + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), serial);
    // A value that is empty, has trailing non-digits, or overflows 64 bits gives 0. For example,
    // ":1." gives 0 and ":1.42" gives 42.
    return error == std::errc() && end == digits.data() + digits.size() ? serial : 0;
}

} // namespace orvane::platform::linux_host
