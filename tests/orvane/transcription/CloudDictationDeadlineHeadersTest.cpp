#include "concurrency/Error.h"
#include "orvane/transcription/CloudDictationWire.h"
#include "tests/orvane/transcription/WireTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::wiretest;
using namespace std::chrono_literals;

namespace {

platform::HttpRequest stamp(concurrency::VirtualTime& time, std::chrono::milliseconds left, concurrency::Duration cap,
                            std::int64_t revision = 7, const CloudDictationWire::RequestPolicy& policy = {}) {
    return CloudDictationWire::applyDeadlineHeaders(baseRequest(), deadlineIn(time, left, revision), cap, time, policy);
}

TEST(CloudDictationWire, DeadlineHeadersCarryTheTimeLeftAndTheTimeoutIsCapped) {
    struct Case {
        std::chrono::milliseconds left;
        concurrency::Duration cap;
        concurrency::Duration timeout;
        std::string remainingHeader;
    };
    const std::vector<Case> cases = {
        {2'500ms, 3s, 2'500ms, "2500"},
        {130'000ms, 120s, 120s, "120000"}, // the remaining time itself is capped at
                                           // 120,000 ms
        {90'500ms, 2s, 2s, "90500"},
        {1'400ms, 2s, 1'400ms, "1400"},
        {1ms, 3s, 1ms, "1"},
    };
    concurrency::VirtualTime time;
    for (const auto& c : cases) {
        const auto stamped = stamp(time, c.left, c.cap);
        EXPECT_EQ(stamped.timeout, c.timeout) << c.remainingHeader;
        EXPECT_EQ(stamped.headers.get("X-Tavrin-Deadline-Remaining-Ms"), c.remainingHeader);
        EXPECT_EQ(stamped.headers.get("X-Tavrin-Budget"), "deadline-v1");
        EXPECT_EQ(stamped.headers.get("X-Tavrin-Policy-Version"), "7");
    }
}

TEST(CloudDictationWire, DeadlineHeadersReplaceEarlierValuesAndKeepTheRestOfTheRequest) {
    concurrency::VirtualTime time;
    auto request = baseRequest();
    request.headers.set("X-Tavrin-Budget", "legacy");
    request.headers.set("X-Tavrin-Policy-Version", "99");
    const auto stamped = CloudDictationWire::applyDeadlineHeaders(request, deadlineIn(time, 5s, 0), 3s, time, {});
    EXPECT_EQ(stamped.headers.all("X-Tavrin-Budget"), std::vector<std::string>{"deadline-v1"});
    EXPECT_EQ(stamped.headers.get("X-Tavrin-Policy-Version"), "0");
    EXPECT_EQ(stamped.body, request.body);
    EXPECT_EQ(stamped.headers.get("Authorization"), "Bearer token-1");
    EXPECT_EQ(request.headers.get("X-Tavrin-Budget"), "legacy"); // the request given is left alone
}

TEST(CloudDictationWire, NoWholeMillisecondLeftMeansNothingIsStamped) {
    concurrency::VirtualTime time;
    const auto deadline = deadlineIn(time, 1ms);
    time.advance(500us);
    const auto error =
        thrownBy([&] { CloudDictationWire::applyDeadlineHeaders(baseRequest(), deadline, 3s, time, {}); });
    EXPECT_TRUE(errorAs<CloudDictationDeadlineExceeded>(error));
}

TEST(CloudDictationWire, TheRequestPolicySeesTheStampedRequestAndMayRefuseIt) {
    concurrency::VirtualTime time;
    std::optional<platform::HttpRequest> seen;
    const auto refuse = [&](const platform::HttpRequest& request) {
        seen = request;
        return false;
    };
    const auto error = thrownBy([&] { stamp(time, 4s, 120s, 7, refuse); });
    auto failure = errorAs<CloudDictationWire::Failure>(error);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), CloudDictationWire::Failure::Case::unavailable);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->headers.get("X-Tavrin-Deadline-Remaining-Ms"), "4000");
    EXPECT_EQ(seen->timeout, concurrency::Duration(4s));
}

TEST(CloudDictationWire, ACancelledTaskStampsNothing) {
    concurrency::VirtualTime time;
    const auto deadline = deadlineIn(time, 10s);
    auto attempt = [&]() -> concurrency::Task<platform::HttpRequest> {
        co_return CloudDictationWire::applyDeadlineHeaders(baseRequest(), deadline, 3s, time, {});
    };
    auto handle = concurrency::spawn(time.main(), attempt());
    handle.cancel();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(errorAs<concurrency::CancellationError>(handle.error()));
}

} // namespace
