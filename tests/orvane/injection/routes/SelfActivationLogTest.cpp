/*
 * Checks the log that remembers the app's own activation requests, so that a later frontmost
 * change can be attributed to the app itself. A sample matches a request when it names the same
 * process and falls between the request time and three seconds after it, both ends included. Only
 * the newest sixteen requests are kept.
 */
#include "orvane/injection/routes/SelfActivationLog.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(SelfActivationLog, AttributesAnActivationWithinThreeSecondsAfterTheOwnRequest) {
    SelfActivationLog log;
    // One request, for process 200 at time 100.0. The rows probe both edges of the window: 103.0
    // is inside, while 103.01 and 99.9 are outside.
    log.recordSelfActivation(200, 100.0);
    struct Case {
        const char* name;
        FrontmostActivationSample sample;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"at once", {100.0, 200, "com.apple.Notes"}, true},
        {"exactly 3.0 s later", {103.0, 200, "com.apple.Notes"}, true},
        {"3.01 s later", {103.01, 200, "com.apple.Notes"}, false},
        {"before the request", {99.9, 200, "com.apple.Notes"}, false},
        {"another process", {101.0, 201, "com.apple.Notes"}, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(log.isSelfActivation(testCase.sample), testCase.expected);
    }
}

TEST(SelfActivationLog, KeepsTheNewestSixteenRequests) {
    SelfActivationLog log;
    for (int i = 0; i < 17; ++i) {
        // Seventeen requests, at times 10.0 to 26.0 for processes 300 to 316, overflow the sixteen
        // slots, so the oldest one (process 300 at 10.0) is dropped.
        log.recordSelfActivation(300 + i, 10.0 + i);
    }
    ASSERT_EQ(log.entries().size(), SelfActivationLog::kMaximumEntries);
    // The entry lists the time first, then the process.
    EXPECT_EQ(log.entries().front(), (SelfActivationLog::Entry{11.0, 301}));
    // The first request is forgotten: its activation no longer counts as ours.
    EXPECT_FALSE(log.isSelfActivation({10.5, 300, std::nullopt}));
    EXPECT_TRUE(log.isSelfActivation({11.5, 301, std::nullopt}));
}

} // namespace
} // namespace orvane
