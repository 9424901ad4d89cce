#include "platform/linux/desktop/MprisPlayerActivity.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

constexpr std::size_t kActivityJoinersRemembered = 4;

// Players found by a query know no past: their first word is learned, and only what differs from it is news.
TEST(MprisPlayerActivity, APlayerFoundOnTheBusCountsOnlyChangesFromItsFirstWord) {
    MprisPlayerActivity activity(kActivityJoinersRemembered);
    activity.listed({":1.4"}, activity.markBeforeListing());
    EXPECT_EQ(activity.status(":1.4"), std::nullopt);

    activity.heard(":1.4", "Playing");
    EXPECT_EQ(activity.status(":1.4"), "Playing");
    EXPECT_EQ(activity.lastChange(":1.4"), 0u);
    activity.heard(":1.4", "Playing");
    EXPECT_EQ(activity.lastChange(":1.4"), 0u);

    activity.heard(":1.4", "Paused");
    const auto paused = activity.lastChange(":1.4");
    EXPECT_GT(paused, 0u);
    activity.heard(":1.4", "Paused");
    EXPECT_EQ(activity.lastChange(":1.4"), paused);
    activity.heard(":1.4", "Playing");
    EXPECT_GT(activity.lastChange(":1.4"), paused);
    EXPECT_EQ(activity.status(":1.4"), "Playing");
}

// A player seen joining had said nothing: whatever it says first is a change, after the changes heard before it.
TEST(MprisPlayerActivity, APlayerSeenJoiningCountsItsFirstWord) {
    MprisPlayerActivity activity(kActivityJoinersRemembered);
    activity.listed({":1.4"}, activity.markBeforeListing());
    activity.heard(":1.4", "Paused");
    activity.heard(":1.4", "Playing");
    const auto earlier = activity.lastChange(":1.4");

    EXPECT_TRUE(activity.joined(":1.9"));
    EXPECT_EQ(activity.status(":1.9"), std::nullopt);
    activity.heard(":1.9", "Playing");
    EXPECT_GT(activity.lastChange(":1.9"), earlier);
    // A second name of a player already known takes nothing away from what was heard of it.
    EXPECT_FALSE(activity.joined(":1.9"));
    EXPECT_FALSE(activity.joined(":1.4"));
    EXPECT_EQ(activity.status(":1.9"), "Playing");
    EXPECT_EQ(activity.lastChange(":1.4"), earlier);
}

TEST(MprisPlayerActivity, ConnectionsNotKnownAsPlayersAreNotListenedTo) {
    MprisPlayerActivity activity(kActivityJoinersRemembered);
    activity.heard(":1.4", "Paused");
    activity.heard(":1.4", "Playing");
    EXPECT_EQ(activity.size(), 0u);
    EXPECT_EQ(activity.status(":1.4"), std::nullopt);

    // Found by a query after that, it starts from its next word.
    activity.listed({":1.4"}, activity.markBeforeListing());
    activity.heard(":1.4", "Playing");
    EXPECT_EQ(activity.lastChange(":1.4"), 0u);
}

TEST(MprisPlayerActivity, APlayerThatLeavesIsForgottenAndComingBackIsSeenJoining) {
    MprisPlayerActivity activity(kActivityJoinersRemembered);
    EXPECT_TRUE(activity.joined(":1.4"));
    activity.heard(":1.4", "Playing");
    activity.left(":1.4");
    EXPECT_EQ(activity.size(), 0u);
    activity.heard(":1.4", "Paused");
    EXPECT_EQ(activity.status(":1.4"), std::nullopt);
    EXPECT_EQ(activity.lastChange(":1.4"), 0u);

    const auto before = activity.markBeforeListing();
    EXPECT_TRUE(activity.joined(":1.4"));
    activity.heard(":1.4", "Playing");
    EXPECT_GT(activity.lastChange(":1.4"), 0u);
    EXPECT_GT(activity.markBeforeListing(), before);
}

// What a query lists is who is there: a player it does not list left unnoticed, unless it joined after the listing
// was asked for (the list may not name it yet).
TEST(MprisPlayerActivity, AListingForgetsThePlayersItDoesNotNameThatJoinedBeforeIt) {
    MprisPlayerActivity activity(kActivityJoinersRemembered);
    activity.listed({":1.2", ":1.3"}, activity.markBeforeListing());
    EXPECT_TRUE(activity.joined(":1.5"));
    activity.heard(":1.2", "Playing");
    activity.heard(":1.2", "Paused");
    const auto mark = activity.markBeforeListing();
    EXPECT_TRUE(activity.joined(":1.6"));

    activity.listed({":1.7", ":1.2"}, mark);
    EXPECT_EQ(activity.size(), 3u); // :1.2 listed again, :1.6 joined since the mark, :1.7 new
    EXPECT_EQ(activity.status(":1.2"), "Paused");
    EXPECT_GT(activity.lastChange(":1.2"), 0u);
    activity.heard(":1.6", "Playing");
    EXPECT_GT(activity.lastChange(":1.6"), activity.lastChange(":1.2"));
    activity.heard(":1.7", "Playing");
    EXPECT_EQ(activity.lastChange(":1.7"), 0u);
    for (const char* forgotten : {":1.3", ":1.5"}) {
        activity.heard(forgotten, "Playing");
        EXPECT_EQ(activity.status(forgotten), std::nullopt) << forgotten;
    }
}

// A client taking player names on ever new connections fills what is remembered of joiners, no more; a query still
// remembers every player it lists, and forgets the joiners it does not list.
TEST(MprisPlayerActivity, WhatIsRememberedOfJoinersIsBounded) {
    MprisPlayerActivity activity(kActivityJoinersRemembered);
    for (int connection = 0; connection < 100; ++connection)
        (void)activity.joined(":1." + std::to_string(100 + connection));
    EXPECT_EQ(activity.size(), kActivityJoinersRemembered);
    EXPECT_FALSE(activity.joined(":1.999"));

    activity.listed({":1.2", ":1.3", ":1.4", ":1.5", ":1.6", ":1.7"}, activity.markBeforeListing());
    EXPECT_EQ(activity.size(), 6u);
    EXPECT_FALSE(activity.joined(":1.999"));
    activity.listed({":1.2"}, activity.markBeforeListing());
    EXPECT_TRUE(activity.joined(":1.999"));
    EXPECT_EQ(activity.size(), 2u);
}

} // namespace
} // namespace orvane::platform::linux_host
