#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "orvane/records/CloudDictationTimeoutPolicyStore.h"
#include "orvane/records/TranscriptionIssue.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "platform/sim/SimPreferences.h"
#include "tests/support/HostileJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOriginA = "https://api.example.com/v1/health";
constexpr const char* kOriginB = "https://relay.example.org:8443/health";

std::string health(const std::string& policy) {
    return R"({"status":"ok","dictation_timeout_policy":)" + policy + "}";
}

std::string policyJson(long revision, long budget, std::optional<std::string> relay = std::nullopt) {
    std::string text =
        R"({"schema":1,"revision":)" + std::to_string(revision) + R"(,"total_budget_ms":)" + std::to_string(budget);
    if (relay) {
        text += R"(,"relay_delay_ms":)" + *relay;
    }
    return text + "}";
}

struct StoreFixture : ::testing::Test {
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("channel");
    CloudDictationTimeoutPolicyStore store{defaults};

    std::string storedText() const {
        const auto data = defaults->data(CloudDictationTimeoutPolicyStore::kKey);
        return data ? std::string(data->begin(), data->end()) : std::string();
    }
};

TEST(CloudDictationTimeoutPolicy, EncodesKeysInTableOrderAndLeavesAnAbsentRelayDelayOut) {
    const CloudDictationTimeoutPolicy withRelay{1, 7, 30'000, 800};
    EXPECT_EQ(recordjson::writeDefault(withRelay.toJson()).value(),
              R"({"schema":1,"revision":7,"total_budget_ms":30000,"relay_delay_ms":800})");
    const CloudDictationTimeoutPolicy without{1, 7, 30'000, std::nullopt};
    EXPECT_EQ(recordjson::writeDefault(without.toJson()).value(),
              R"({"schema":1,"revision":7,"total_budget_ms":30000})");
    EXPECT_EQ(CloudDictationTimeoutPolicy::fromJson(Json::parse(recordjson::writeDefault(withRelay.toJson()).value()))
                  .value(),
              withRelay);
}

TEST(CloudDictationTimeoutPolicy, DecodingRequiresTheThreeIntegersButNeverFailsOnTheRelayDelay) {
    struct Case {
        std::string json;
        bool decodes;
        std::optional<std::int64_t> relay;
    };
    const std::vector<Case> cases = {
        {policyJson(1, 5000), true, std::nullopt},
        {policyJson(1, 5000, "250"), true, 250},
        {policyJson(1, 5000, "30000"), true, 30000},
        {policyJson(1, 5000, "249"), true, std::nullopt},
        {policyJson(1, 5000, "30001"), true, std::nullopt},
        {policyJson(1, 5000, R"("800")"), true, std::nullopt},
        {policyJson(1, 5000, "null"), true, std::nullopt},
        {policyJson(1, 5000, "800.5"), true, std::nullopt},
        {R"({"schema":1,"revision":1})", false, std::nullopt},
        {R"({"schema":1,"total_budget_ms":5000})", false, std::nullopt},
        {R"({"revision":1,"total_budget_ms":5000})", false, std::nullopt},
        {R"({"schema":"1","revision":1,"total_budget_ms":5000})", false, std::nullopt},
        {R"({"schema":1,"revision":1.5,"total_budget_ms":5000})", false, std::nullopt},
        {R"({"schema":1,"revision":true,"total_budget_ms":5000})", false, std::nullopt},
        {R"([1,2,3])", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto policy = CloudDictationTimeoutPolicy::fromJson(Json::parse(c.json));
        ASSERT_EQ(policy.has_value(), c.decodes);
        if (policy) {
            EXPECT_EQ(policy->relayDelayMilliseconds, c.relay);
        }
    }
}

TEST(CloudDictationTimeoutPolicy, ValidityChecksSchemaRevisionAndBudgetRanges) {
    struct Case {
        CloudDictationTimeoutPolicy policy;
        bool valid;
    };
    const std::vector<Case> cases = {
        {{1, 1, 5'000, {}}, true},   {{1, 2'147'483'647, 120'000, {}}, true},
        {{1, 0, 20'000, {}}, false}, {{1, 2'147'483'648, 20'000, {}}, false},
        {{1, 1, 4'999, {}}, false},  {{1, 1, 120'001, {}}, false},
        {{2, 1, 20'000, {}}, false}, {{0, 1, 20'000, {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(recordjson::writeDefault(c.policy.toJson()).value());
        EXPECT_EQ(c.policy.isValid(), c.valid);
    }
    const auto fallback = CloudDictationTimeoutPolicy::defaultPolicy();
    EXPECT_EQ(fallback, (CloudDictationTimeoutPolicy{1, 0, 20'000, std::nullopt}));
    EXPECT_FALSE(fallback.isValid());
}

TEST_F(StoreFixture, AcceptsBudgetsAndRevisionsAtTheirBoundsAndRefusesBeyond) {
    struct Case {
        std::string body;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {health(policyJson(1, 4999)), false},
        {health(policyJson(1, 120001)), false},
        {health(policyJson(0, 20000)), false},
        {health(policyJson(2147483648, 20000)), false},
        {health(R"({"schema":2,"revision":1,"total_budget_ms":20000})"), false},
        {health(R"({"schema":1,"revision":1})"), false},
        {R"({"status":"ok"})", false},
        {"not json", false},
        {"[1]", false},
        {health(policyJson(1, 5000)), true},
        {health(policyJson(2, 120000)), true},
        {health(policyJson(2147483647, 20000)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(store.recordHealth(c.body, kOriginA), c.accepted);
    }
    EXPECT_EQ(store.policy(kOriginA).revision, 2147483647);
}

TEST_F(StoreFixture, HealthBodiesAreBoundedAt64KiB) {
    std::string body = health(policyJson(1, 20000));
    body.pop_back();
    std::string exact = body + R"(,"pad":")";
    exact += std::string(CloudDictationTimeoutPolicyStore::kMaximumHealthBodyBytes - exact.size() - 2, 'x') + "\"}";
    ASSERT_EQ(exact.size(), 65'536u);
    EXPECT_TRUE(store.recordHealth(exact, kOriginA));

    std::string over = body + R"(,"pad":")";
    over += std::string(CloudDictationTimeoutPolicyStore::kMaximumHealthBodyBytes - over.size() - 1, 'x') + "\"}";
    ASSERT_EQ(over.size(), 65'537u);
    EXPECT_FALSE(store.recordHealth(over, "https://other.example.com"));
}

TEST_F(StoreFixture, KeepsAcceptedRelayDelayBoundsAndDropsOutOfRangeOnes) {
    ASSERT_TRUE(store.recordHealth(health(policyJson(1, 20000, "249")), kOriginA));
    EXPECT_EQ(store.policy(kOriginA).relayDelayMilliseconds, std::nullopt);
    ASSERT_TRUE(store.recordHealth(health(policyJson(1, 20000, "250")), kOriginA));
    EXPECT_EQ(store.policy(kOriginA).relayDelayMilliseconds, 250);
    ASSERT_TRUE(store.recordHealth(health(policyJson(2, 20000, "30000")), kOriginA));
    EXPECT_EQ(store.policy(kOriginA).relayDelayMilliseconds, 30000);
}

TEST_F(StoreFixture, AnotherOriginReplacesTheStoredPolicy) {
    EXPECT_EQ(store.policy(kOriginA), CloudDictationTimeoutPolicy::defaultPolicy());
    ASSERT_TRUE(store.recordHealth(health(policyJson(5, 30000)), kOriginA));
    EXPECT_EQ(store.policy("https://api.example.com/other/path?q=1#f").revision, 5);
    EXPECT_EQ(storedText(),
              R"({"origin":"https:\/\/api.example.com","policy":{"schema":1,"revision":5,"total_budget_ms":30000}})");

    ASSERT_TRUE(store.recordHealth(health(policyJson(1, 10000)), kOriginB));
    EXPECT_EQ(store.policy(kOriginB).totalBudgetMilliseconds, 10000);
    const auto fallback = store.policy(kOriginA);
    EXPECT_EQ(fallback.revision, 0);
    EXPECT_EQ(fallback.totalBudgetMilliseconds, 20000);
}

TEST_F(StoreFixture, AHigherRevisionWithoutRelayDelayKeepsTheStoredOne) {
    ASSERT_TRUE(store.recordHealth(health(policyJson(3, 30000, "800")), kOriginA));
    EXPECT_TRUE(store.recordHealth(health(policyJson(4, 25000)), kOriginA));
    EXPECT_EQ(store.policy(kOriginA), (CloudDictationTimeoutPolicy{1, 4, 25000, 800}));
    EXPECT_FALSE(store.recordHealth(health(policyJson(2, 25000)), kOriginA));
    EXPECT_FALSE(store.recordHealth(health(policyJson(4, 25000, "900")), kOriginA));
    EXPECT_EQ(store.policy(kOriginA).revision, 4);
}

TEST_F(StoreFixture, TheSameRevisionMayOnlyAddARelayDelayToTheSameBudget) {
    ASSERT_TRUE(store.recordHealth(health(policyJson(3, 30000)), kOriginA));
    EXPECT_FALSE(store.recordHealth(health(policyJson(3, 25000, "500")), kOriginA));
    EXPECT_FALSE(store.recordHealth(health(policyJson(3, 30000)), kOriginA));
    EXPECT_TRUE(store.recordHealth(health(policyJson(3, 30000, "500")), kOriginA));
    EXPECT_EQ(store.policy(kOriginA).relayDelayMilliseconds, 500);
    EXPECT_FALSE(store.recordHealth(health(policyJson(3, 30000, "600")), kOriginA));
}

TEST_F(StoreFixture, ACorruptStoredValueReadsAsAbsentAndIsOverwritten) {
    const std::vector<std::string> corrupt = {
        "not json",
        R"({"origin":"https:\/\/api.example.com","policy":{"schema":1,"revision":0,"total_budget_ms":30000}})",
        R"({"origin":"https:\/\/api.example.com"})",
        R"({"origin":"https:\/\/api.example.com","policy":{"schema":1,"revision":3,"total_budget_ms":30000},"pad":")" +
            std::string(1100, 'x') + "\"}",
    };
    for (const auto& text : corrupt) {
        SCOPED_TRACE(text.substr(0, 60));
        ASSERT_TRUE(defaults->set(CloudDictationTimeoutPolicyStore::kKey,
                                  platform::PropertyValue(platform::PropertyValue::Data(text.begin(), text.end()))));
        EXPECT_EQ(store.policy(kOriginA), CloudDictationTimeoutPolicy::defaultPolicy());
        EXPECT_TRUE(store.recordHealth(health(policyJson(1, 20000)), kOriginA));
        EXPECT_EQ(store.policy(kOriginA).revision, 1);
    }
    // A string where bytes belong is no entry either.
    ASSERT_TRUE(defaults->set(CloudDictationTimeoutPolicyStore::kKey, platform::PropertyValue("{}")));
    EXPECT_EQ(store.policy(kOriginA), CloudDictationTimeoutPolicy::defaultPolicy());
}

TEST_F(StoreFixture, HostileHealthBodiesAndStoredEntriesAreRefusedNeverThrown) {
    const std::string body = health(policyJson(3, 30000, "800"));
    testsupport::forEachHostileJson(body, [&](std::string_view name, std::string_view text) {
        EXPECT_FALSE(store.recordHealth(text, kOriginA)) << name;
        EXPECT_EQ(storedText(), "") << name;
    });
    ASSERT_TRUE(store.recordHealth(body, kOriginA));

    const std::string entry = R"({"origin":"https://api.example.com","policy":{"schema":1,"revision":4,)"
                              R"("total_budget_ms":25000,"relay_delay_ms":900}})";
    const auto storeEntry = [&](std::string_view text) {
        return defaults->set(CloudDictationTimeoutPolicyStore::kKey,
                             platform::PropertyValue(platform::PropertyValue::Data(text.begin(), text.end())));
    };
    ASSERT_TRUE(storeEntry(entry));
    ASSERT_EQ(store.policy(kOriginA), (CloudDictationTimeoutPolicy{1, 4, 25000, 900}));
    // A stored entry is bounded far below the huge array, which the health bodies above already cover.
    testsupport::forEachHostileJson(
        entry,
        [&](std::string_view name, std::string_view text) {
            ASSERT_TRUE(storeEntry(text));
            EXPECT_EQ(store.policy(kOriginA), CloudDictationTimeoutPolicy::defaultPolicy()) << name;
        },
        testsupport::HugeArray::leftOut);
}

TEST(CloudDictationTimeoutPolicyStore, OriginKeepsSchemeHostAndExplicitPortOnly) {
    struct Case {
        const char* url;
        const char* origin;
    };
    const std::vector<Case> cases = {
        {"https://api.example.com/v1/dictation?x=1#top", "https://api.example.com"},
        {"https://user:secret@api.example.com:8443/v1", "https://api.example.com:8443"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://[::1]:9000/health", "http://[::1]:9000"},
        {"not a url", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(CloudDictationTimeoutPolicyStore::origin(c.url), c.origin);
    }
}

TEST(CloudDictationDeadline, RemainingTimeIsCappedFlooredAndNeverNegative) {
    concurrency::VirtualTime time;
    const auto policy = CloudDictationTimeoutPolicy{1, 1, 120'000, std::nullopt};
    struct Case {
        concurrency::Duration left;
        std::int64_t milliseconds;
        double seconds;
    };
    const std::vector<Case> cases = {
        {150s, 120'000, 150.0}, {120s, 120'000, 120.0}, {119'999'999'999ns, 119'999, 119.999999999},
        {1ms, 1, 0.001},        {900us, 0, 0.0009},     {0ns, 0, 0.0},
        {-5s, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left.count());
        const CloudDictationDeadline deadline{policy, time.continuousNow() + c.left};
        EXPECT_EQ(deadline.remainingMilliseconds(time), c.milliseconds);
        EXPECT_DOUBLE_EQ(deadline.remainingSeconds(time), c.seconds);
    }
}

TEST(CloudDictationDeadline, StartsFromThePolicyBudgetAndRunsOutOnTheContinuousClock) {
    concurrency::VirtualTime time;
    const auto deadline =
        CloudDictationDeadline::startingAt(time.continuousNow(), CloudDictationTimeoutPolicy{1, 1, 20'000, {}});
    EXPECT_EQ(deadline.remainingMilliseconds(time), 20'000);
    time.sleepMachine(19'999ms + 100us);
    EXPECT_EQ(deadline.remainingMilliseconds(time), 0);
    EXPECT_THROW(deadline.checkRemaining(time), CloudDictationDeadlineExceeded);
}

TEST(CloudDictationDeadline, CancellationIsCheckedBeforeTheTimeLeft) {
    concurrency::VirtualTime time;
    const CloudDictationDeadline deadline{{1, 1, 20'000, {}}, time.continuousNow() + 10s};
    EXPECT_NO_THROW(deadline.checkRemaining(time));

    auto check = [&]() -> concurrency::Task<void> {
        deadline.checkRemaining(time);
        co_return;
    };
    auto handle = concurrency::spawn(time.main(), check());
    handle.cancel();
    time.runUntilIdle();
    EXPECT_THROW(handle.get(), concurrency::CancellationError);
}

TEST(CloudDictationDeadline, TheExceededErrorBecomesAnUnknownIssueWithItsRussianText) {
    const auto issue = TranscriptionIssue::fromError(CloudDictationDeadlineExceeded());
    EXPECT_EQ(issue.kind, TranscriptionIssueKind::unknown);
    EXPECT_EQ(issue.title, "Transcription failed");
    EXPECT_EQ(issue.message, "Время обработки истекло.");
    EXPECT_EQ(issue.recoverySuggestion,
              "Try again. If the problem keeps happening, reopen the app and check the Settings window.");
}

} // namespace
} // namespace orvane
