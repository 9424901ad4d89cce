/*
 * Checks the cache of failed host lookups. `remember` stores a cannot-find-host error under one
 * name together with the instant it happened. `recall` gives that error back while it is younger
 * than the lifetime passed to the constructor, and `forget` drops a single name. Each test passes
 * `time.now()` from a `VirtualTime` into every call, so the ages being compared are exact. A
 * `generation()` token lets a caller recall only the failures remembered after that token was
 * taken.
 */
#include "platform/linux/network/HostLookupFailures.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::platform;
using namespace std::chrono_literals;

namespace {

// Builds the error in the shape the cache holds: urlLoading domain, cannotFindHost code. The
// recall test can then check that domain, code and description all come back unchanged.
HttpError lookupFailure(std::string description) {
    return HttpError::urlLoading(HttpErrorCode::cannotFindHost, std::move(description));
}

// One recall case: how long after the failure the lookup happens, which name is asked for, and
// whether the failure must still come back.
struct LookupRecallCase {
    const char* name;
    concurrency::Duration elapsed;
    const char* askedHost;
    bool remembered;
};

class HostLookupFailuresRecallTest : public ::testing::TestWithParam<LookupRecallCase> {};

// The lifetime is 60s and the failure is remembered at t=0. It is recalled for any elapsed time
// below 60s and is gone from exactly 60s on, so expiry is exclusive.
TEST_P(HostLookupFailuresRecallTest, GivesBackTheFirstFailureOnlyForThatNameWhileFresh) {
    const auto& c = GetParam();
    concurrency::VirtualTime time;
    linux_host::HostLookupFailures failures(60s);
    failures.remember("relay.example", lookupFailure("Could not resolve host: relay.example"), time.now());
    time.advance(c.elapsed);
    auto recalled = failures.recall(c.askedHost, time.now());
    ASSERT_EQ(recalled.has_value(), c.remembered);
    if (recalled) {
        EXPECT_EQ(recalled->domain(), HttpErrorDomain::urlLoading);
        EXPECT_EQ(recalled->code(), HttpErrorCode::cannotFindHost);
        EXPECT_EQ(recalled->description(), "Could not resolve host: relay.example");
    }
}

// The lambda turns each case's name into its test name. JustBeforeExpiry (59'999ms) and AtExpiry
// (60s) pin the boundary to the millisecond. AnotherName shows the key is the exact host string.
INSTANTIATE_TEST_SUITE_P(Cases, HostLookupFailuresRecallTest,
                         ::testing::Values(LookupRecallCase{"AtOnce", 0s, "relay.example", true},
                                           LookupRecallCase{"JustBeforeExpiry", 59'999ms, "relay.example", true},
                                           LookupRecallCase{"AtExpiry", 60s, "relay.example", false},
                                           LookupRecallCase{"LongAfter", 10min, "relay.example", false},
                                           LookupRecallCase{"AnotherName", 1s, "other.example", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first failure dies at t=60s. A recall at t=61s-30s=31s still finds nothing, so an expired
// entry is dropped rather than merely hidden by the clock. The second failure is remembered at
// t=61s, is still recalled at t=120s and is gone at t=121s.
TEST(HostLookupFailuresTest, AStaleFailureIsForgottenAndANewOneStartsItsOwnTime) {
    concurrency::VirtualTime time;
    linux_host::HostLookupFailures failures(60s);
    failures.remember("relay.example", lookupFailure("first"), time.now());
    time.advance(61s);
    EXPECT_FALSE(failures.recall("relay.example", time.now()));
    // Forgotten means forgotten: going back to an earlier instant does not revive it.
    EXPECT_FALSE(failures.recall("relay.example", time.now() - 30s));

    failures.remember("relay.example", lookupFailure("second"), time.now());
    time.advance(59s);
    auto recalled = failures.recall("relay.example", time.now());
    ASSERT_TRUE(recalled);
    EXPECT_EQ(recalled->description(), "second");
    time.advance(1s);
    EXPECT_FALSE(failures.recall("relay.example", time.now()));
}

// A session recalls only the failures remembered since it was made: one made after a failure (a rebuilt session) looks
// the name up for itself, while a later failure of that name reaches it like any other.
TEST(HostLookupFailuresTest, ASessionRecallsOnlyFailuresRememberedSinceItWasMade) {
    concurrency::VirtualTime time;
    linux_host::HostLookupFailures failures(60s);
    // Taken before any failure, this token stands for a session made earlier. `rebuilt`, taken
    // after the remember, stands for a session made after the failure.
    const auto older = failures.generation();
    failures.remember("relay.example", lookupFailure("first"), time.now());
    const auto rebuilt = failures.generation();
    EXPECT_NE(older, rebuilt);

    auto recalledByOlder = failures.recall("relay.example", time.now(), older);
    ASSERT_TRUE(recalledByOlder);
    EXPECT_EQ(recalledByOlder->description(), "first");
    EXPECT_FALSE(failures.recall("relay.example", time.now(), rebuilt));

    // The second failure comes after both tokens, so both tokens must see it, and it replaces
    // "first".
    time.advance(1s);
    failures.remember("relay.example", lookupFailure("second"), time.now());
    for (const auto madeAt : {older, rebuilt}) {
        auto recalled = failures.recall("relay.example", time.now(), madeAt);
        ASSERT_TRUE(recalled) << madeAt;
        EXPECT_EQ(recalled->description(), "second");
    }
}

// `forget` removes only the named entry, and forgetting a name that holds nothing leaves the other
// entries as they were.
TEST(HostLookupFailuresTest, ASuccessfulLookupClearsThatNameOnly) {
    concurrency::VirtualTime time;
    linux_host::HostLookupFailures failures(60s);
    failures.remember("relay.example", lookupFailure("relay"), time.now());
    failures.remember("telemetry.example", lookupFailure("telemetry"), time.now());
    failures.forget("relay.example");
    EXPECT_FALSE(failures.recall("relay.example", time.now()));
    auto other = failures.recall("telemetry.example", time.now());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->description(), "telemetry");
    // Clearing a name that holds no failure changes nothing.
    failures.forget("unknown.example");
    EXPECT_TRUE(failures.recall("telemetry.example", time.now()));
}

} // namespace
