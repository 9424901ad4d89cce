/*
 * Tests the Subscription handle alone: it holds a disconnect callable that runs exactly once, on
 * the first reset or on destruction, and moving hands that callable over while assigning runs the
 * old one.
 */
#include "concurrency/Subscription.h"

#include <gtest/gtest.h>

#include <utility>

using namespace orvane::concurrency;

TEST(Subscription, DisconnectsExactlyOnceWhetherResetOrDestroyed) {
    int disconnects = 0;
    {
        Subscription subscription([&] { ++disconnects; });
        EXPECT_TRUE(subscription.isConnected());
        subscription.reset();
        EXPECT_FALSE(subscription.isConnected());
        // A second reset has no effect; the count of 1 below shows the callable did not run again,
        // not even at destruction.
        subscription.reset();
    }
    EXPECT_EQ(disconnects, 1);
    {
        Subscription subscription([&] { ++disconnects; });
    }
    EXPECT_EQ(disconnects, 2);
}

TEST(Subscription, MovingTransfersTheConnectionAndAssigningDropsTheOldOne) {
    int firstDisconnects = 0;
    int secondDisconnects = 0;
    Subscription first([&] { ++firstDisconnects; });
    Subscription moved(std::move(first));
    EXPECT_FALSE(first.isConnected()); // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_TRUE(moved.isConnected());

    // Assigning over a connected subscription runs its old disconnect at once and keeps the new
    // one.
    moved = Subscription([&] { ++secondDisconnects; });
    EXPECT_EQ(firstDisconnects, 1);
    EXPECT_EQ(secondDisconnects, 0);
    // A default-constructed subscription carries nothing, so assigning it only disconnects.
    moved = Subscription();
    EXPECT_EQ(secondDisconnects, 1);
    EXPECT_FALSE(moved.isConnected());
}
