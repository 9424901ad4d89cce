// A quit while one of the history store's own tasks waits: the retention timer, the retry of a staging that failed, the
// retry of an index that could not be built (which reads the mount again and replays the outbox). The store's owner
// stops the scope its tasks run in; each is cancelled and awaited, and when virtual time runs on past the moment it
// would have acted, nothing of it happens.
#include "HistoryPolicyChangeTestSupport.h"

#include "concurrency/ServiceScope.h"

#include <functional>
#include <ostream>

namespace orvane {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;

class DictationHistoryStoreQuitTest : public PolicyChangeFixture {
public: // the table arranges the fixture from outside
    static constexpr const char* kQuitNamespace = kNamespace;
    // The store was built on the test's runtime: its owner's scope is the runtime's.
    concurrency::ServiceScope& owner() { return time_.scope(); }
    DictationHistoryStore& store() { return store_; }
    void setFreeBytes(std::int64_t bytes) { freeBytes_ = bytes; }
    void settle() { time_.runUntilIdle(); }
    void writePolicy(std::string_view policyJson) { outboxWriteRaw(policyFile(), policyJson); }
    // An entry made `ageDays` ago.
    void putEntry(std::uint8_t n, double ageDays) {
        const double now = ReferenceDate::fromWall(time_.wallNow()).secondsSinceReferenceDate;
        (void)putPolicyEntry(n, 32, now - ageDays * 86'400);
    }
    bool entryPresent(std::uint8_t n) const { return entryFilePresent(n); }

    void quit() {
        bool stopped = false;
        auto stopping = concurrency::spawn(
            time_.main(), [](concurrency::ServiceScope& scope, bool& stopped) -> concurrency::Task<void> {
                co_await scope.stop();
                stopped = true;
            }(owner(), stopped));
        time_.runUntilIdle();
        ASSERT_TRUE(stopped);
    }
    void runOn(concurrency::Duration span) { time_.advance(span); }
};

struct StoreTaskAtQuit {
    const char* name;
    // Leaves the task waiting; true when it does.
    std::function<bool(DictationHistoryStoreQuitTest&)> arrange;
    // What the task would have done by now; must not have happened.
    std::function<bool(DictationHistoryStoreQuitTest&)> acted;
};

void PrintTo(const StoreTaskAtQuit& c, std::ostream* out) {
    *out << c.name;
}

class DictationHistoryStoreQuitCases : public DictationHistoryStoreQuitTest,
                                       public ::testing::WithParamInterface<StoreTaskAtQuit> {};

TEST_P(DictationHistoryStoreQuitCases, AQuitEndsTheWaitingTaskBeforeItActs) {
    const StoreTaskAtQuit& c = GetParam();
    ASSERT_TRUE(c.arrange(*this)) << "the task is not waiting";
    ASSERT_GT(owner().trackedTaskCount(), 0u);

    quit();
    EXPECT_EQ(owner().trackedTaskCount(), 0u);
    setFreeBytes(std::int64_t{1} << 40); // whatever held the retries back is gone
    runOn(std::chrono::hours(12));
    EXPECT_FALSE(c.acted(*this));
}

constexpr std::string_view kKeepEverything = R"({"enabled":true,"retention":"forever","audio":"legacy"})";

INSTANTIATE_TEST_SUITE_P(
    StoreTasks, DictationHistoryStoreQuitCases,
    ::testing::Values(
        StoreTaskAtQuit{"retentionTimer",
                        [](DictationHistoryStoreQuitTest& t) {
                            t.putEntry(2, 6.5); // due in half a day under a seven-day retention
                            t.writePolicy(R"({"enabled":true,"retention":"seven_days","audio":"legacy"})");
                            if (!t.store().mountNamespace(DictationHistoryStoreQuitTest::kQuitNamespace))
                                return false;
                            t.settle();
                            return t.store().retentionExpiryArmed() && t.entryPresent(2);
                        },
                        [](DictationHistoryStoreQuitTest& t) { return !t.entryPresent(2); }},
        StoreTaskAtQuit{"stagingRetry",
                        [](DictationHistoryStoreQuitTest& t) {
                            t.writePolicy(kKeepEverything);
                            if (!t.store().mountNamespace(DictationHistoryStoreQuitTest::kQuitNamespace))
                                return false;
                            t.settle();
                            t.setFreeBytes(300'000'000);
                            if (!t.store().admitOwnedReadyResult(outboxPayload(1, 16), *t.store().currentWriteLease()))
                                return false;
                            t.setFreeBytes(1'000); // the staging fails; a retry waits 30 s
                            t.settle();
                            return t.store().ownedReadyResultCount() == 1;
                        },
                        [](DictationHistoryStoreQuitTest& t) { return t.store().ownedReadyResultCount() == 0; }},
        StoreTaskAtQuit{"indexRetry",
                        [](DictationHistoryStoreQuitTest& t) {
                            t.writePolicy(kKeepEverything);
                            t.putEntry(1, 1);
                            t.setFreeBytes(1'000); // the index cannot be built; a rebuild waits 30 s
                            if (!t.store().mountNamespace(DictationHistoryStoreQuitTest::kQuitNamespace))
                                return false;
                            t.settle();
                            return !t.store().indexIsReady() && t.store().published().archiveAccountingIncomplete.get();
                        },
                        [](DictationHistoryStoreQuitTest& t) { return t.store().indexIsReady(); }}),
    [](const ::testing::TestParamInfo<StoreTaskAtQuit>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane
