#include "HistoryPolicyChangeTestSupport.h"

#include "orvane/records/DictationHistoryEntry.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace testsupport;
using Step = HistoryPolicyChangeStep;

constexpr double kCrashDay = 86'400;
// 125 entries older than seven days lose everything, the 5 newest (two days old) lose their audio: 130 actions, so
// the change has two parts (128 + 2).
constexpr std::uint8_t kCrashEntries = 130;
constexpr std::uint8_t kCrashFreshEntries = 5;

// A policy change runs in a child process that is killed with SIGKILL at one step of it; the next mount (in this
// process, as the next launch) must finish the change: every entry the policy keeps is whole, every entry it drops is
// entirely gone, audio-only removals leave an entry that says it has no audio, and nothing of the change is left on
// disk.
class DictationHistoryStorePolicyCrashTest : public PolicyChangeFixture {
protected:
    double nowSeconds() const { return ReferenceDate::fromWall(time_.wallNow()).secondsSinceReferenceDate; }
    static bool isFresh(std::uint8_t n) { return n > kCrashEntries - kCrashFreshEntries; }
    static HistoryStoragePolicyV2 crashTarget() {
        return policyChangeTarget(HistoryRetentionPolicy::sevenDays, HistoryAudioPolicy::oneDay);
    }

    void prepareNamespace() {
        fs::remove_all(accountDirectory());
        outboxMakeDirectory(accountDirectory());
        for (std::uint8_t n = 1; n <= kCrashEntries; ++n) {
            const double ageDays = isFresh(n) ? 2.0 : 10.0 + n * 0.001;
            putPolicyEntry(n, 32, nowSeconds() - ageDays * kCrashDay);
        }
        outboxWriteRaw(policyFile(), R"({"enabled":true,"retention":"forever","audio":"legacy"})");
    }

    // Runs the change in a child killed at the `occurrence`-th time it reaches `killAt` (never when 0), or right
    // after the preview is written when `killAfterPreview`. True when the child died by SIGKILL.
    bool runChildKilledAt(std::optional<Step> killAt, int occurrence) {
        std::fflush(nullptr);
        const ::pid_t child = ::fork();
        if (child == 0) {
            mountAndLoad();
            int seen = 0;
            onPolicyChangeStep_ = [&](Step step) {
                if (killAt && step == *killAt && ++seen == occurrence) {
                    ::kill(::getpid(), SIGKILL);
                }
            };
            auto preview = finish(store_.previewPolicyChange(crashTarget()));
            if (!killAt) {
                ::kill(::getpid(), SIGKILL); // a preview written, never applied
            }
            finish(store_.applyPolicyChange(crashTarget(), preview, lease()));
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    void expectEntry(std::uint8_t n, bool kept, bool audio) {
        SCOPED_TRACE(int(n));
        EXPECT_EQ(entryFilePresent(n), kept);
        EXPECT_EQ(audioFilePresent(n), kept && audio);
        if (kept) {
            const auto entry =
                DictationHistoryEntry::fromJson(Json::parse(readFile(historyDirectory() / outboxName(n, ".json"))))
                    .value();
            EXPECT_EQ(entry.keepsAudio(), audio);
        }
    }
    void expectNoChangeLeftOnDisk() {
        for (const auto& name : outboxNames(namespaceRoot())) {
            EXPECT_FALSE(name.starts_with(".history-policy-") || name == "history-policy-operation-v3" ||
                         name == "history-policy-intent-v2.json")
                << name;
        }
        EXPECT_FALSE(store_.published().policyOperationFailed.get());
    }
};

// The step a change is killed at, and at which time it reaches it.
struct PolicyCrashPoint {
    const char* name;
    Step step;
    int occurrence;
};

// Each point is a case of its own, so that CTest's shards of this binary share the points out: every case forks a
// change and mounts a namespace of 130 entries under the sanitizers, seconds each, and all of them in one case made it
// the longest shard of the unit tests.
class DictationHistoryStorePolicyCrashPointTest : public DictationHistoryStorePolicyCrashTest,
                                                  public ::testing::WithParamInterface<PolicyCrashPoint> {};

TEST_P(DictationHistoryStorePolicyCrashPointTest, AChangeKilledAtThisStepIsFinishedByTheNextMount) {
    const PolicyCrashPoint& point = GetParam();
    prepareNamespace();
    ASSERT_TRUE(runChildKilledAt(point.step, point.occurrence));

    mountAndLoad();
    EXPECT_EQ(store_.published().storagePolicyV2.get(), crashTarget());
    for (std::uint8_t n = 1; n <= kCrashEntries; ++n) {
        expectEntry(n, isFresh(n), false);
    }
    EXPECT_EQ(store_.published().storageSummary.get().entryCount, kCrashFreshEntries);
    expectNoChangeLeftOnDisk();
}

INSTANTIATE_TEST_SUITE_P(EveryStep, DictationHistoryStorePolicyCrashPointTest,
                         ::testing::Values(PolicyCrashPoint{"operationAdopted", Step::operationAdopted, 1},
                                           PolicyCrashPoint{"intentWritten", Step::intentWritten, 1},
                                           PolicyCrashPoint{"journalMarked", Step::journalMarked, 1},
                                           PolicyCrashPoint{"keptEntryRewritten", Step::keptEntryRewritten, 1},
                                           PolicyCrashPoint{"keptAudioRemoved", Step::keptAudioRemoved, 3},
                                           PolicyCrashPoint{"outboxAudioStripped", Step::outboxAudioStripped, 1},
                                           PolicyCrashPoint{"deletedEntryRemoved", Step::deletedEntryRemoved, 1},
                                           PolicyCrashPoint{"deletedRecordRemoved", Step::deletedRecordRemoved, 60},
                                           PolicyCrashPoint{"policyFileWritten", Step::policyFileWritten, 1},
                                           PolicyCrashPoint{"intentRemoved", Step::intentRemoved, 1},
                                           PolicyCrashPoint{"partIndexed", Step::partIndexed, 1},
                                           PolicyCrashPoint{"intentWritten", Step::intentWritten, 2},
                                           PolicyCrashPoint{"deletedEntryRemoved", Step::deletedEntryRemoved, 124},
                                           PolicyCrashPoint{"intentRemoved", Step::intentRemoved, 2},
                                           PolicyCrashPoint{"operationCompleted", Step::operationCompleted, 1},
                                           PolicyCrashPoint{"operationRetired", Step::operationRetired, 1}),
                         [](const ::testing::TestParamInfo<PolicyCrashPoint>& info) {
                             return std::string(info.param.name) + std::to_string(info.param.occurrence);
                         });

TEST_F(DictationHistoryStorePolicyCrashTest, APreviewWhoseProcessDiedIsSweptAndDeletesNothing) {
    prepareNamespace();
    ASSERT_TRUE(runChildKilledAt(std::nullopt, 0));
    EXPECT_EQ(previewDirectories().size(), 1u);

    mountAndLoad();
    EXPECT_TRUE(previewDirectories().empty());
    EXPECT_EQ(store_.published().storagePolicyV2.get(), policyChangeTarget(HistoryRetentionPolicy::forever));
    for (std::uint8_t n = 1; n <= kCrashEntries; ++n) {
        expectEntry(n, true, true);
    }
    expectNoChangeLeftOnDisk();
}

} // namespace
} // namespace orvane
