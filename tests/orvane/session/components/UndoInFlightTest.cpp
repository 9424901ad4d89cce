/*
 * Tests UndoInFlight, the single-flight state of an undo: which undo is transcribing, which undo
 * owns the running task, and the current restore token. Calls are keyed by the undo's ID, so only
 * the owner releases its part, a new task replaces and cancels the old one, and stop cancels
 * everything at once.
 */
#include "orvane/session/components/UndoInFlight.h"

#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane {
namespace {

// Two distinct undo IDs; only the fact that they differ matters.
const platform::Uuid kFirstUndo = *platform::Uuid::parse("0e0e0e0e-0000-4000-8000-000000000001");
const platform::Uuid kSecondUndo = *platform::Uuid::parse("0e0e0e0e-0000-4000-8000-000000000002");

class UndoInFlightTest : public ::testing::Test {
protected:
    // A task that sleeps an hour: it ends early only when cancelled.
    concurrency::TaskHandle<void> sleepingUndoTask() {
        // Spawned on the virtual main executor, so it only advances as the test drives time.
        return concurrency::spawn(
            time.main(), []() -> concurrency::Task<void> { co_await concurrency::sleepFor(std::chrono::hours(1)); }());
    }

    concurrency::VirtualTime time;
    UndoInFlight undo;
};

TEST_F(UndoInFlightTest, OnlyTheOwningUndoReleasesTheSingleFlightAndItsTask) {
    undo.beginTranscription(kFirstUndo);
    auto first = sleepingUndoTask();
    undo.adoptTask(kFirstUndo, first);
    EXPECT_TRUE(undo.isTranscribing());

    // claimResult frees the transcribing flag only for the undo that began the transcription.
    undo.claimResult(kSecondUndo);
    EXPECT_TRUE(undo.isTranscribing()) << "another undo's result frees nothing";
    undo.claimResult(kFirstUndo);
    EXPECT_FALSE(undo.isTranscribing());

    // A newer undo's task replaces the first one, which is cancelled; the first one's end leaves the newer alone.
    auto second = sleepingUndoTask();
    // Adopting a task under a new owner cancels the first task; running the loop lets that
    // cancellation complete.
    undo.adoptTask(kSecondUndo, second);
    time.runUntilIdle();
    EXPECT_TRUE(first.isDone()) << "the replaced task was cancelled";
    undo.finishTask(kFirstUndo);
    EXPECT_TRUE(undo.hasTask());
    EXPECT_EQ(undo.taskOwner(), kSecondUndo);
    undo.finishTask(kSecondUndo);
    EXPECT_FALSE(undo.hasTask());
    EXPECT_FALSE(undo.taskOwner());
    // Cancels the test's own sleeping task, so no hour-long sleep is left on the loop.
    second.cancel();
    time.runUntilIdle();
}

TEST_F(UndoInFlightTest, AStopCancelsTheTaskReleasesTheOwnersAndTellsTheRestoreToStop) {
    undo.beginTranscription(kFirstUndo);
    auto task = sleepingUndoTask();
    undo.adoptTask(kFirstUndo, task);
    // The token handed to a restore; stop marks it cancelled and forgets it.
    const auto token = undo.issueRestoreToken();

    undo.stop();
    time.runUntilIdle();
    EXPECT_TRUE(task.isDone());
    EXPECT_FALSE(undo.isTranscribing());
    EXPECT_FALSE(undo.hasTask());
    EXPECT_TRUE(token->isCancelled);
    EXPECT_EQ(undo.restoreToken(), nullptr);
}

TEST_F(UndoInFlightTest, ARestoreForgetsOnlyItsOwnToken) {
    const auto older = undo.issueRestoreToken();
    // Issuing a newer token replaces the current one without cancelling the older one.
    const auto newer = undo.issueRestoreToken();
    // Releasing a token that is no longer current leaves the current one in place.
    undo.releaseRestoreToken(older);
    EXPECT_EQ(undo.restoreToken(), newer);
    undo.releaseRestoreToken(newer);
    EXPECT_EQ(undo.restoreToken(), nullptr);
    EXPECT_FALSE(older->isCancelled);
}

} // namespace
} // namespace orvane
