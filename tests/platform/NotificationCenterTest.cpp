/*
 * Tests NotificationCenter delivery. An observer with no executor is called within post itself,
 * while one given an executor is queued there and not called if its token is reset before that
 * executor runs. An observer for the empty name hears every notification along with its userInfo.
 */
#include "platform/NotificationCenter.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(NotificationCenter, ObserverWithoutExecutorRunsOnThePostingThreadAtOnce) {
    NotificationCenter center;
    std::vector<std::string> heard;
    // Only a has an observer; b is posted with none and heard by no one.
    auto token = center.addObserver("a", [&](const Notification& n) { heard.push_back(n.name); });
    center.post("a");
    center.post("b");
    EXPECT_EQ(heard, std::vector<std::string>{"a"});
}

TEST(NotificationCenter, ObserverWithExecutorRunsThereAndNotAfterRemoval) {
    concurrency::VirtualTime time;
    NotificationCenter center;
    int heard = 0;
    auto token = center.addObserver(
        "a", [&](const Notification&) { ++heard; }, &time.main());
    // Queued on the main executor, so nothing is heard until time runs.
    center.post("a");
    EXPECT_EQ(heard, 0);
    time.runUntilIdle();
    EXPECT_EQ(heard, 1);
    center.post("a");
    // The second post is already queued; resetting the token first means it is never delivered.
    token.reset();
    time.runUntilIdle();
    EXPECT_EQ(heard, 1);
}

TEST(NotificationCenter, EmptyNameObservesEverythingWithUserInfo) {
    NotificationCenter center;
    std::vector<std::string> keys;
    auto token = center.addObserver("", [&](const Notification& n) {
        for (const auto& [key, value] : n.userInfo)
            keys.push_back(n.name + ":" + key);
    });
    // The empty-name observer hears both names and sees each notification's own userInfo keys.
    center.post({"x", {{"k", PropertyValue(1)}}});
    center.post({"y", {{"j", PropertyValue(2)}}});
    EXPECT_EQ(keys, (std::vector<std::string>{"x:k", "y:j"}));
}

} // namespace
} // namespace orvane::platform
