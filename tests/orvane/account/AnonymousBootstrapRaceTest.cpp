/*
 * Tests that an AnonymousBootstrapRace settles once: the first finish call decides the value every
 * waiter gets, whether the waiter was spawned before or after it, and a finish from another thread
 * resumes the waiter only when its own virtual executor runs.
 */
#include "orvane/account/AnonymousBootstrapRace.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

TEST(AnonymousBootstrapRace, TheFirstFinisherWinsForAWaiterThatCameFirst) {
    concurrency::VirtualTime time;
    auto race = std::make_shared<AnonymousBootstrapRace>();
    auto waiter = concurrency::spawn(time.main(), race->wait());
    time.runUntilIdle();
    EXPECT_FALSE(waiter.isDone());

    // The second finish, with true, arrives after the decision and must not change it.
    race->finish(false);
    race->finish(true);
    time.runUntilIdle();
    ASSERT_TRUE(waiter.isDone());
    EXPECT_FALSE(waiter.get());
}

TEST(AnonymousBootstrapRace, AWaiterThatComesLateLearnsTheDecisionAtOnce) {
    concurrency::VirtualTime time;
    auto race = std::make_shared<AnonymousBootstrapRace>();
    race->finish(true);
    race->finish(false);
    auto waiter = concurrency::spawn(time.main(), race->wait());
    time.runUntilIdle();
    ASSERT_TRUE(waiter.isDone());
    EXPECT_TRUE(waiter.get());
}

TEST(AnonymousBootstrapRace, AFinishFromAnotherThreadResumesTheWaiterOnItsOwnExecutor) {
    concurrency::VirtualTime time;
    auto race = std::make_shared<AnonymousBootstrapRace>();
    auto waiter = concurrency::spawn(time.main(), race->wait());
    time.runUntilIdle();
    std::thread([race] { race->finish(true); }).join();
    // Finishing on a foreign thread only schedules the resumption, so the waiter stays pending
    // until the main executor runs again.
    EXPECT_FALSE(waiter.isDone());
    time.runUntilIdle();
    ASSERT_TRUE(waiter.isDone());
    EXPECT_TRUE(waiter.get());
}

} // namespace
} // namespace orvane
