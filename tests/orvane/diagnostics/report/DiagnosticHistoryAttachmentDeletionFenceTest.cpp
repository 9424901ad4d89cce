/*
 * Tests the deletion fence on virtual time. Deliveries register under an owner. A deletion for one
 * owner cancels that owner's deliveries and waits for them to end. New registrations are refused
 * until endDeletion, at most four deliveries are registered at once, and the deletion depth cannot
 * overflow. The fixture's delivery sleeps, then parks on a continuation until windDown. This lets
 * a test hold a cancelled delivery open and show that the deletion is still waiting.
 */
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"

#include "concurrency/Continuation.h"
#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"
#include "platform/sim/SimLog.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Fence = DiagnosticHistoryAttachmentDeletionFence;

// Two owners with different subjects, so the tests can show that a deletion touches only one
// owner's deliveries.
const FeedbackPrincipal kFenceOwnerA{FeedbackPrincipal::Kind::authenticatedSubject, "a"};
const FeedbackPrincipal kFenceOwnerB{FeedbackPrincipal::Kind::authenticatedSubject, "b"};

class DiagnosticHistoryAttachmentDeletionFenceTest : public ::testing::Test {
protected:
    // A delivery that runs for an hour unless cancelled, and then winds down when the test lets it.
    concurrency::TaskHandle<void> delivery(int& ended) {
        // The coroutine catches cancellation so that a cancelled delivery still reaches the
        // wind-down point. The count is raised only after windDown resumes it, so the count shows
        // which deliveries have fully ended.
        auto run = [](int* endedCount,
                      std::vector<concurrency::Continuation<void>>* windDowns) -> concurrency::Task<void> {
            try {
                co_await concurrency::sleepFor(1h);
            } catch (const concurrency::CancellationError&) {
                // winds down below
            }
            co_await concurrency::withContinuation<void>(
                [windDowns](concurrency::Continuation<void> resume) { windDowns->push_back(std::move(resume)); });
            ++*endedCount;
        };
        // The delivery is spawned on the virtual main executor. It makes no progress until the
        // test advances time or runs the executor until idle.
        return concurrency::spawn(time.main(), run(&ended, &windDowns));
    }

    void windDown() {
        // The parked continuations are taken out before any is resumed, so the member starts empty
        // again. runUntilIdle then lets each resumed delivery run to its end.
        auto pending = std::move(windDowns);
        windDowns.clear();
        for (auto& resume : pending) {
            resume.resume();
        }
        time.runUntilIdle();
    }

    std::vector<concurrency::Continuation<void>> windDowns;

    concurrency::VirtualTime time;
    platform::sim::SimLog log;
    Fence fence{platform::Logger(log, "com.varnel.dictation.dev", "diagnostics")};
};

TEST_F(DiagnosticHistoryAttachmentDeletionFenceTest, ADeletionCancelsAndAwaitsOnlyItsOwnersDeliveries) {
    int endedA = 0;
    int endedB = 0;
    const auto a = fence.makeOperationID();
    const auto b = fence.makeOperationID();
    auto taskA = delivery(endedA);
    auto taskB = delivery(endedB);
    ASSERT_TRUE(fence.registerDelivery(a, kFenceOwnerA, taskA));
    ASSERT_TRUE(fence.registerDelivery(b, kFenceOwnerB, taskB));
    // Both deliveries reach their hour-long sleep before the deletion begins.
    time.runUntilIdle();

    auto deletion = concurrency::spawn(time.main(), fence.beginDeletion(kFenceOwnerA));
    time.runUntilIdle();
    // Each beginDeletion raises the generation by one and the depth by one. endDeletion lowers
    // only the depth.
    EXPECT_EQ(fence.generation(), 1u);
    EXPECT_EQ(fence.deletionDepth(), 1);
    EXPECT_TRUE(taskA.isCancelled());
    EXPECT_FALSE(taskB.isCancelled());
    // The deletion task finishes only after the cancelled delivery is wound down and has ended.
    EXPECT_FALSE(deletion.isDone()) << "it waits for the cancelled delivery to end";
    windDown();
    EXPECT_TRUE(deletion.isDone());
    EXPECT_EQ(endedA, 1);
    EXPECT_EQ(endedB, 0) << "another account's delivery keeps running";

    const auto c = fence.makeOperationID();
    int endedC = 0;
    auto taskC = delivery(endedC);
    // While the depth is above zero, registration is refused even for an owner that is not being
    // deleted.
    EXPECT_FALSE(fence.registerDelivery(c, kFenceOwnerB, taskC)) << "no delivery starts during a deletion";
    fence.endDeletion();
    EXPECT_EQ(fence.deletionDepth(), 0);
    fence.unregisterDelivery(a);
    fence.unregisterDelivery(b);
    // The remaining deliveries are cancelled and wound down so that no task is left parked when
    // the fixture ends.
    taskB.cancel();
    taskC.cancel();
    time.runUntilIdle();
    windDown();
    EXPECT_EQ(endedB, 1);
}

TEST_F(DiagnosticHistoryAttachmentDeletionFenceTest, AtMostFourDeliveriesRunAtOnce) {
    int ended = 0;
    std::vector<concurrency::TaskHandle<void>> tasks;
    for (int index = 0; index < 4; ++index) {
        tasks.push_back(delivery(ended));
        EXPECT_TRUE(fence.registerDelivery(fence.makeOperationID(), kFenceOwnerA, tasks.back()));
    }
    tasks.push_back(delivery(ended));
    const auto fifth = fence.makeOperationID();
    // A fifth registration is refused once four are registered, whatever the owner.
    EXPECT_FALSE(fence.registerDelivery(fifth, kFenceOwnerB, tasks.back()));
    // Operation IDs from a fresh fence start at 1, so this frees the first slot, and the refused
    // registration can be retried with the same ID.
    fence.unregisterDelivery(1);
    EXPECT_TRUE(fence.registerDelivery(fifth, kFenceOwnerB, tasks.back()));
    for (auto& task : tasks) {
        task.cancel();
    }
    time.runUntilIdle();
    windDown();
    EXPECT_EQ(ended, 5);
}

TEST_F(DiagnosticHistoryAttachmentDeletionFenceTest, AnUnmatchedEndLeavesTheDepthAtZero) {
    // An endDeletion with no matching begin leaves the depth at zero instead of going negative.
    fence.endDeletion();
    EXPECT_EQ(fence.deletionDepth(), 0);
    EXPECT_EQ(fence.generation(), 0u);
    auto deletion = concurrency::spawn(time.main(), fence.beginDeletion(kFenceOwnerA));
    time.runUntilIdle();
    // With no deliveries for the owner, the deletion completes at once.
    EXPECT_TRUE(deletion.isDone()) << "nothing to wait for";
    fence.endDeletion();
    fence.endDeletion();
    EXPECT_EQ(fence.deletionDepth(), 0);
    EXPECT_EQ(fence.generation(), 1u) << "the generation never goes back";
}

TEST(DiagnosticHistoryAttachmentDeletionFenceDeathTest, TheDepthCannotOverflow) {
    // The threadsafe style runs the death test in a new process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto beginAtTheLimit = [] {
        concurrency::VirtualTime time;
        platform::sim::SimLog log;
        // The second argument sets the starting depth. At the maximum, beginning another deletion
        // must terminate the process instead of wrapping. One below the maximum, it reaches the
        // maximum normally.
        Fence fence(platform::Logger(log, "com.varnel.dictation.dev", "diagnostics"),
                    std::numeric_limits<std::int64_t>::max());
        auto deletion = concurrency::spawn(time.main(), fence.beginDeletion(kFenceOwnerA));
        time.runUntilIdle();
    };
    EXPECT_DEATH(beginAtTheLimit(), "");
    platform::sim::SimLog log;
    Fence belowLimit(platform::Logger(log, "com.varnel.dictation.dev", "diagnostics"),
                     std::numeric_limits<std::int64_t>::max() - 1);
    concurrency::VirtualTime time;
    auto deletion = concurrency::spawn(time.main(), belowLimit.beginDeletion(kFenceOwnerA));
    time.runUntilIdle();
    EXPECT_EQ(belowLimit.deletionDepth(), std::numeric_limits<std::int64_t>::max());
}

} // namespace
} // namespace orvane
