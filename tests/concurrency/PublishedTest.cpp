/*
 * Tests Published notifications: onWillChange handlers run before the assignment, so get() still
 * returns the old value, and onDidChange handlers run after it. sink delivers the current value
 * when subscribing and then each set, optionally skipping repeats.
 */
#include "concurrency/Published.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane::concurrency;

TEST(Published, WillChangeSeesTheOldValueAndDidChangeTheNewOne) {
    Published<std::string> phase("idle");
    std::vector<std::string> log;
    auto will =
        phase.onWillChange([&](const std::string& next) { log.push_back("will " + phase.get() + "->" + next); });
    auto did = phase.onDidChange([&](const std::string& now) { log.push_back("did " + now); });
    phase = "recording";
    EXPECT_EQ(log, (std::vector<std::string>{"will idle->recording", "did recording"}));
}

TEST(Published, SinkDeliversTheCurrentValueAndCanRemoveDuplicates) {
    Published<int> level(0);
    std::vector<int> all;
    std::vector<int> distinct;
    auto a = level.sink([&](const int& v) { all.push_back(v); });
    auto b = level.sink([&](const int& v) { distinct.push_back(v); }, {.removeDuplicates = true});
    for (int v : {0, 1, 1, 2, 2, 1})
        level.set(v);
    // The first 0 is the value at subscription, and set(0) then delivers 0 again.
    EXPECT_EQ(all, (std::vector<int>{0, 0, 1, 1, 2, 2, 1}));
    // With removeDuplicates, the repeated 0, 1 and 2 are dropped, but the last 1 differs from the
    // 2 before it and is kept.
    EXPECT_EQ(distinct, (std::vector<int>{0, 1, 2, 1}));
}
