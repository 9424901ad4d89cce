/*
 * Checks ReadyResultReplayPolicy, the pure decisions behind replaying ready results. It covers
 * which step a trigger takes given whether the lease matches and whether a run is in progress, and
 * what follows a finished run. It also covers how a run's result is reported, whether an
 * acknowledgement calls for a replay, and how sizes are described.
 */
#include "orvane/session/rules/ReadyResultReplayPolicy.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Policy = ReadyResultReplayPolicy;
using Trigger = ReadyResultReplayTrigger;
using Request = Policy::RequestStep;
using Finish = Policy::FinishStep;

// One row of the request table: the trigger, whether the lease is the one already seen, whether a
// run is in progress, and the expected step.
struct ReplayRequestCase {
    Trigger trigger;
    bool sameLease;
    bool running;
    Request expected;
};

TEST(ReadyResultReplayPolicy, RequestStepsFollowTheSeriesTable) {
    const ReplayRequestCase cases[] = {
        // A new lease starts a new series whatever runs and whatever the trigger.
        {Trigger::mount, false, false, Request::startNewSeries},
        {Trigger::mount, false, true, Request::startNewSeries},
        {Trigger::liveResultAcknowledged, false, true, Request::startNewSeries},
        {Trigger::retryTimer, false, false, Request::startNewSeries},
        // The same account and generation are not replayed again at mount.
        {Trigger::mount, true, false, Request::ignore},
        {Trigger::mount, true, true, Request::ignore},
        // An acknowledgement during a run asks for one rerun; otherwise it restarts the series.
        {Trigger::liveResultAcknowledged, true, true, Request::markRerun},
        {Trigger::liveResultAcknowledged, true, false, Request::restartSeries},
        // A retry continues the series unless a run is in progress.
        {Trigger::retryTimer, true, true, Request::ignore},
        {Trigger::retryTimer, true, false, Request::continueSeries},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Policy::requestStep(c.trigger, c.sameLease, c.running), c.expected)
            << static_cast<int>(c.trigger) << " same=" << c.sameLease << " running=" << c.running;
    }
}

struct ReplayFinishCase {
    bool leftovers;
    bool rerunRequested;
    std::size_t attempt;
    Finish expected;
};

TEST(ReadyResultReplayPolicy, FinishStepRerunsRetriesThreeTimesThenSettles) {
    // With a limit of 3: a requested rerun wins even at attempt 3, and leftovers at attempts 0 and
    // 2 schedule a retry. At attempt 3 the run settles, as it also does with neither leftovers nor
    // a rerun.
    const ReplayFinishCase cases[] = {
        {false, true, 3, Finish::rerun},         {true, true, 0, Finish::rerun},
        {true, false, 0, Finish::scheduleRetry}, {true, false, 2, Finish::scheduleRetry},
        {true, false, 3, Finish::settle},        {false, false, 0, Finish::settle},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Policy::finishStep(c.leftovers, c.rerunRequested, c.attempt, 3), c.expected)
            << "leftovers=" << c.leftovers << " rerun=" << c.rerunRequested << " attempt=" << c.attempt;
    }
}

TEST(ReadyResultReplayPolicy, RunReportsNameTheirCountsOrTheOutboxError) {
    // The counts print in order as recovered, retained and corrupt.
    const auto completed = Policy::runReport(ReadyResultReplayResult::completed({2, 1, 4}));
    EXPECT_EQ(completed.event, "ready_result_replay_completed");
    EXPECT_EQ(completed.details, "recovered=2 retained=1 corrupt=4");
    // The two completed reports differ in leftovers: one retained entry among four corrupt ones
    // leaves some, while a single corrupt entry with none retained leaves none.
    EXPECT_TRUE(completed.leftovers);

    const auto clean = Policy::runReport(ReadyResultReplayResult::completed({3, 0, 1}));
    EXPECT_EQ(clean.details, "recovered=3 retained=0 corrupt=1");
    EXPECT_FALSE(clean.leftovers);

    const auto busy = Policy::runReport(ReadyResultReplayResult::unavailable(ReadyResultOutboxErrorCode::lockBusy));
    EXPECT_EQ(busy.event, "ready_result_replay_unavailable");
    EXPECT_EQ(busy.details, "reason=lockBusy");
    // An outbox that could not be reached reports leftovers, so the finish step treats the run as
    // unsettled.
    EXPECT_TRUE(busy.leftovers);

    const auto stale = Policy::runReport(ReadyResultReplayResult::staleAccount());
    EXPECT_FALSE(stale.event.has_value());
    EXPECT_FALSE(stale.leftovers);
}

TEST(ReadyResultReplayPolicy, OnlyARemovalWithNothingLeftOverNeedsNoReplay) {
    using Ack = ReadyResultAcknowledgeResult;
    // Every outcome other than removal asks for a replay, whatever the two flags are.
    EXPECT_TRUE(Policy::replayAfterAcknowledgement(Ack::failed(ReadyResultOutboxErrorCode::ioFailure), false, false));
    EXPECT_TRUE(Policy::replayAfterAcknowledgement(Ack::historyNotCommitted(), false, true));
    EXPECT_TRUE(Policy::replayAfterAcknowledgement(Ack::historyNotRetained(), false, true));
    EXPECT_TRUE(Policy::replayAfterAcknowledgement(Ack::staleAccount(), false, true));
    // A removal asks for a replay only when both flags are set.
    EXPECT_FALSE(Policy::replayAfterAcknowledgement(Ack::removed(), false, true));
    EXPECT_FALSE(Policy::replayAfterAcknowledgement(Ack::removed(), true, false));
    EXPECT_TRUE(Policy::replayAfterAcknowledgement(Ack::removed(), true, true));
}

TEST(ReadyResultReplayPolicy, SizeDetailsCountUserPerceivedCharacters) {
    // Forty-two ASCII letters count as 42 characters, the same as their byte count.
    EXPECT_EQ(Policy::sizeDetails(std::string(42, 'a'), 18311), "text_chars=42 audio_bytes=18311");
    // "й" written as и + combining breve, and a thumbs-up with a skin tone: two characters.
    EXPECT_EQ(Policy::sizeDetails("\xD0\xB8\xCC\x86\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 0), "text_chars=2 audio_bytes=0");
}

} // namespace
} // namespace orvane
