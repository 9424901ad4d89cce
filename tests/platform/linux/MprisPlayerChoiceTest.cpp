/*
 * Tests three pure functions: the choice of which MPRIS player counts as now playing, the identity
 * string reported for a player, and the serial read from a bus unique name. Player states come
 * from one helper, and the choice is checked as a table, so a new case is one more row.
 */
#include "platform/linux/desktop/MprisPlayerChoice.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

// The bus name gets the MPRIS prefix before `suffix`; the defaults, a lastChange of 0 and no
// desktop entry, describe a player never seen changing and one that names no entry.
MprisPlayerState mprisPlayer(std::string suffix, std::string unique, std::string status, std::uint64_t lastChange = 0,
                             std::optional<std::string> desktopEntry = std::nullopt) {
    return {.busName = "org.mpris.MediaPlayer2." + suffix,
            .uniqueName = std::move(unique),
            .playbackStatus = std::move(status),
            .desktopEntry = std::move(desktopEntry),
            .lastStatusChange = lastChange};
}

struct ChoiceCase {
    const char* name;
    std::vector<MprisPlayerState> players;
    // The index into `players` of the one expected as now playing, or nullopt when none should be.
    std::optional<std::size_t> chosen;
};

TEST(MprisPlayerChoice, ThePlayerThatStartedPlayingLastIsNowPlaying) {
    // Choice order, traced through the rows: only "Playing" counts; among those the highest
    // lastStatusChange wins (7 beats 3; 1 beats 0 even against the younger :1.40); with equal
    // changes the higher unique-name serial wins, so :1.10 (10) beats :1.9 (9) though ":1.10"
    // sorts first as text.
    const ChoiceCase cases[] = {
        {"no players", {}, std::nullopt},
        {"none playing",
         {mprisPlayer("mpv", ":1.4", "Paused", 9), mprisPlayer("vlc", ":1.5", "Stopped")},
         std::nullopt},
        {"the only one playing", {mprisPlayer("mpv", ":1.4", "Paused", 9), mprisPlayer("vlc", ":1.5", "Playing")}, 1},
        {"the latest change wins",
         {mprisPlayer("mpv", ":1.4", "Playing", 7), mprisPlayer("vlc", ":1.9", "Playing", 3)},
         0},
        {"a change beats never seen changing",
         {mprisPlayer("mpv", ":1.40", "Playing"), mprisPlayer("vlc", ":1.9", "Playing", 1)},
         1},
        {"else the youngest connection, by number not text",
         {mprisPlayer("mpv", ":1.10", "Playing"), mprisPlayer("vlc", ":1.9", "Playing")},
         0},
        {"status words are exact", {mprisPlayer("mpv", ":1.4", "playing")}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseNowPlaying(c.players), c.chosen) << c.name;
}

TEST(MprisPlayerChoice, APlayersIdentityIsItsDesktopEntryAndBusNameSuffix) {
    EXPECT_EQ(mprisPlayerIdentity(mprisPlayer("mpv", ":1.4", "Playing", 0, "mpv")), "mpv:mpv");
    EXPECT_EQ(mprisPlayerIdentity(mprisPlayer("mpv.instance4242", ":1.5", "Playing", 0, "mpv")),
              "mpv:mpv.instance4242");
    // An empty desktop entry counts as none: the identity is the bus name suffix alone, with no
    // colon.
    EXPECT_EQ(mprisPlayerIdentity(mprisPlayer("chromium.instance77", ":1.6", "Playing", 0, "")), "chromium.instance77");
    EXPECT_EQ(mprisPlayerIdentity(mprisPlayer("spotify", ":1.7", "Playing")), "spotify");
}

TEST(MprisPlayerChoice, OnlyUniqueNamesHaveASerial) {
    EXPECT_EQ(uniqueNameSerial(":1.42"), 42u);
    EXPECT_EQ(uniqueNameSerial(":1.0"), 0u);
    // Anything but ":1." followed by digits alone reads as 0, the same as ":1.0", so 0 cannot tell
    // a serial of zero from a name without one.
    for (const char* other : {"org.mpris.MediaPlayer2.mpv", ":1.", ":1.4x", "1.42", ""})
        EXPECT_EQ(uniqueNameSerial(other), 0u) << other;
}

} // namespace
} // namespace orvane::platform::linux_host
