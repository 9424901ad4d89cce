/*
 * Tests the small result values of history saving: which replay outcomes call for another replay,
 * how acknowledgement failures map to outbox error codes, and the name of a save result.
 */
#include "orvane/history/HistorySaveResults.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvane {
namespace {

TEST(HistorySaveResults, OnlyRetainedResultsOrAnUnreadableOutboxCallForAnotherReplay) {
    using Result = ReadyResultReplayResult;
    // Of the three counts, only a nonzero middle one, the retained results, leaves leftovers; an
    // unavailable outbox does too, and a stale account does not.
    EXPECT_FALSE(Result::completed({0, 0, 3}).leavesLeftovers());
    EXPECT_TRUE(Result::completed({0, 1, 0}).leavesLeftovers());
    EXPECT_TRUE(Result::unavailable(ReadyResultOutboxErrorCode::lockBusy).leavesLeftovers());
    EXPECT_FALSE(Result::staleAccount().leavesLeftovers());
    // Equality compares each count, so equal totals in different slots differ.
    EXPECT_NE(Result::completed({1, 0, 0}), Result::completed({0, 1, 0}));
}

TEST(HistorySaveResults, AnAcknowledgementFailureIsAnOutboxErrorOrIoFailure) {
    using Ack = ReadyResultAcknowledgeResult;
    // An outbox error keeps its code, while any other exception, such as this runtime_error,
    // becomes ioFailure.
    const auto outbox =
        Ack::failedWith(std::make_exception_ptr(ReadyResultOutboxError(ReadyResultOutboxErrorCode::corruptRecord)));
    EXPECT_EQ(outbox, Ack::failed(ReadyResultOutboxErrorCode::corruptRecord));
    const auto other = Ack::failedWith(std::make_exception_ptr(std::runtime_error("disk")));
    EXPECT_EQ(other, Ack::failed(ReadyResultOutboxErrorCode::ioFailure));
    EXPECT_NE(Ack::removed(), Ack::historyNotRetained());
    EXPECT_EQ(historySaveResultName(HistorySaveResult::disabledByPolicy), "disabledByPolicy");
}

} // namespace
} // namespace orvane
