/*
 * Checks how a finalization deadline is chosen for a session. With no cloud deadline, the timeout
 * comes from the capture length and the transcription model, and firesAt counts it from the
 * instant it is armed. With a cloud deadline, the timeout is the cloud budget truncated to whole
 * seconds, and firesAt returns the cloud expiry whatever the arm instant. forSession given a cloud
 * deadline is expected to equal forCloudDeadline on the same deadline.
 */
#include "orvane/session/rules/FinalizationDeadline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Release instant shared by every case; each cloud deadline built below expires at this instant
// plus its budget, so a 20,000 ms budget expires at 1,020 s.
const concurrency::ContinuousInstant kDeadlineReleaseInstant{std::chrono::seconds(1'000)};

// Builds a revision-3 policy with the given budget and an expiry that many milliseconds after the
// release, so a negative budget gives an expiry before the release.
CloudDictationDeadline deadlineWithBudget(std::int64_t budgetMilliseconds) {
    CloudDictationTimeoutPolicy policy;
    policy.revision = 3;
    policy.totalBudgetMilliseconds = budgetMilliseconds;
    return CloudDictationDeadline{policy, kDeadlineReleaseInstant + std::chrono::milliseconds(budgetMilliseconds)};
}

struct FallbackDeadlineCase {
    std::string name;
    double captureSeconds;
    TranscriptionModel model;
    std::uint64_t expectedSeconds;
};

// The default model keeps a 60 s floor through 225 s of capture, grows from 226 s, and reaches 135
// s by 600 s, where an hour also stays. The other models ignore length. Zero, negative, NaN and
// infinite captures all fall back to the floor.
const FallbackDeadlineCase kFallbackDeadlineCases[] = {
    {"short default-model recording", 10, TranscriptionModel::tavrin, 60},
    {"default model up to 225 s stays at the floor", 225, TranscriptionModel::tavrin, 60},
    {"default model just past 225 s", 226, TranscriptionModel::tavrin, 61},
    {"ten minutes with the default model", 600, TranscriptionModel::tavrin, 135},
    {"an hour is capped by the request timeout", 3'600, TranscriptionModel::tavrin, 135},
    {"ultra ignores the length", 120, TranscriptionModel::ultra, 330},
    {"custom ignores the length", 5, TranscriptionModel::custom, 615},
    {"provider batch model", 400, TranscriptionModel::vivoraV2, 95},
    {"realtime model", 30, TranscriptionModel::vivoraV2Realtime, 60},
    {"no audio", 0, TranscriptionModel::tavrin, 60},
    {"negative duration", -3, TranscriptionModel::tavrin, 60},
    {"not a number", std::numeric_limits<double>::quiet_NaN(), TranscriptionModel::tavrin, 60},
    {"infinite", std::numeric_limits<double>::infinity(), TranscriptionModel::tavrin, 60},
};

} // namespace

TEST(FinalizationDeadline, WithoutCloudDeadlineWaitsForTheModelsRequestTimeoutAndSlack) {
    for (const auto& c : kFallbackDeadlineCases) {
        const auto deadline = FinalizationDeadline::forSession(std::nullopt, c.captureSeconds, c.model);
        EXPECT_EQ(deadline.timeoutSeconds, c.expectedSeconds) << c.name;
        EXPECT_FALSE(deadline.expiresAt) << c.name;
        EXPECT_EQ(deadline.firesAt(kDeadlineReleaseInstant),
                  kDeadlineReleaseInstant + std::chrono::seconds(c.expectedSeconds))
            << c.name;
    }
}

TEST(FinalizationDeadline, TheSessionsCloudDeadlineWinsWhateverTheRecordingLength) {
    const auto cloud = deadlineWithBudget(20'000);
    const auto deadline = FinalizationDeadline::forSession(cloud, 3'600, TranscriptionModel::tavrin);
    EXPECT_EQ(deadline.timeoutSeconds, 20u);
    ASSERT_TRUE(deadline.expiresAt);
    // Armed late (finalization starts after the capture stop), it still fires at the instant counted from release.
    EXPECT_EQ(deadline.firesAt(kDeadlineReleaseInstant + 3s), kDeadlineReleaseInstant + 20s);
    EXPECT_EQ(FinalizationDeadline::forCloudDeadline(cloud), deadline);
}

TEST(FinalizationDeadline, ReportsTheBudgetInWholeSecondsTruncated) {
    // Pairs of budget in milliseconds and expected seconds: 20,999 ms truncates to 20, 999 ms to
    // 0, and zero or negative budgets report 0 rather than a negative count.
    const std::pair<std::int64_t, std::uint64_t> budgets[] = {{20'000, 20}, {20'999, 20}, {5'000, 5}, {120'000, 120},
                                                              {999, 0},     {0, 0},       {-1, 0},    {-5'000, 0}};
    for (const auto& [budget, seconds] : budgets) {
        EXPECT_EQ(FinalizationDeadline::forCloudDeadline(deadlineWithBudget(budget)).timeoutSeconds, seconds) << budget;
    }
}
