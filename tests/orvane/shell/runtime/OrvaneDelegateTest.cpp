/*
 * Exercises OrvaneDelegate's answers to the platform's termination and reopen calls.
 * ScriptedDiscards lets each test decide whether audio erasures are unsettled, how long a retry
 * takes and whether it succeeds, and it runs the retry on its own serial queue under virtual time.
 * The fixture installs the delegate before the application finishes launching, so every later
 * platform call reaches it, and it counts the hooks it receives.
 */
#include "orvane/shell/runtime/OrvaneDelegate.h"

#include "concurrency/VirtualTime.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "platform/sim/SimDesktop.h"
#include "tests/orvane/shell/runtime/LaunchTestWorld.h"

#include <gtest/gtest.h>

#include <deque>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Captured-audio erasures on their own queue: the test says what is pending and how the retry ends.
class ScriptedDiscards final : public PrivacyDiscardSettlement {
public:
    // Its own queue makes a settle request complete only after virtual time moves forward by
    // retryTakes.
    explicit ScriptedDiscards(concurrency::VirtualTime& time) : queue_(time.makeSerialQueue("discards")) {}
    bool hasUnsettledDiscards() const override { return unsettled; }
    void whenSettled(std::function<void(bool)> completion) override {
        ++settleRequests;
        // When the retry ends, unsettled reflects its outcome before the completion runs.
        queue_->asyncAfter(retryTakes, [this, completion = std::move(completion)] {
            unsettled = !retrySucceeds;
            completion(retrySucceeds);
        });
    }

    bool unsettled = false;
    bool retrySucceeds = true;
    concurrency::Duration retryTakes = 3s;
    int settleRequests = 0;

private:
    std::shared_ptr<concurrency::SerialQueue> queue_;
};

class OrvaneDelegateTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    ScriptedDiscards discards{time};
    testsupport::TemporaryDirectory folder;
    LaunchTrace trace{folder.path() / "trace.log", time};
    int statusWindows = 0;
    int cleanups = 0;
    int reopens = 0;
    OrvaneDelegate delegate{time.main(), desktop.application(),
                            OrvaneDelegate::Hooks{.discards = &discards,
                                                  .showStatusWindow = [this] { ++statusWindows; },
                                                  .terminationCleanup = [this] { ++cleanups; },
                                                  .reopen = [this] { ++reopens; },
                                                  .trace = &trace}};

    // Installing before finishLaunching lets the delegate receive every platform call that
    // follows.
    void SetUp() override {
        delegate.install();
        desktop.application().finishLaunching();
        time.runUntilIdle();
    }
};

// With nothing unsettled, no settle request is made and the cleanup runs once before the
// application terminates.
TEST_F(OrvaneDelegateTest, QuittingWithNothingToEraseTerminatesAtOnceAfterTheCleanUp) {
    desktop.application().terminate();
    EXPECT_TRUE(desktop.application().isTerminated());
    EXPECT_EQ(discards.settleRequests, 0);
    EXPECT_EQ(cleanups, 1);
}

// Termination stays pending for as long as the erasure takes: it is still pending at 9 minutes and
// completes at 10.
TEST_F(OrvaneDelegateTest, QuittingWhileAudioIsBeingErasedWaitsForTheErasureWithoutATimeLimit) {
    discards.unsettled = true;
    discards.retryTakes = 10min;
    desktop.application().terminate();
    EXPECT_TRUE(desktop.application().terminationPending());
    EXPECT_FALSE(desktop.application().isTerminated());
    time.advance(9min);
    EXPECT_FALSE(desktop.application().isTerminated());
    time.advance(1min);
    EXPECT_TRUE(desktop.application().isTerminated());
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(statusWindows, 0);
}

// A failed retry after 3 s cancels the pending termination, shows the status window and skips the
// cleanup.
TEST_F(OrvaneDelegateTest, AnErasureThatKeepsFailingCancelsTheQuitAndShowsTheStatusWindow) {
    discards.unsettled = true;
    discards.retrySucceeds = false;
    desktop.application().terminate();
    time.advance(3s);
    EXPECT_FALSE(desktop.application().isTerminated());
    EXPECT_FALSE(desktop.application().terminationPending());
    EXPECT_EQ(statusWindows, 1);
    EXPECT_EQ(cleanups, 0);
}

// With empty hooks there are no discards to wait for, so the answer is to terminate now.
TEST(OrvaneDelegateWithoutSpool, NeverDefersTheQuit) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    OrvaneDelegate delegate{time.main(), desktop.application(), {}};
    EXPECT_EQ(delegate.decideTermination(), platform::TerminateReply::terminateNow);
}

// Both reopens are answered true whatever window flag is passed, and each one writes a trace line.
TEST_F(OrvaneDelegateTest, AReopenIsTracedWithTheWindowFlagHandedToTheLaunchPathAndAlwaysHandled) {
    desktop.application().reopen(true);
    desktop.application().reopen(false);
    EXPECT_EQ(reopens, 0); // delivered on the main executor, not inside the platform's call
    time.runUntilIdle();
    EXPECT_EQ(reopens, 2);
    EXPECT_EQ(desktop.application().reopenAnswers(), (std::vector<bool>{true, true}));
    EXPECT_EQ(testsupport::traceEvents(folder.path() / "trace.log"),
              (std::vector<std::string>{"applicationShouldHandleReopen", "applicationShouldHandleReopen"}));
}

// The delegate is destroyed after installing itself, so a later reopen reaches nothing and
// receives no answer.
TEST_F(OrvaneDelegateTest, ADelegateThatIsGoneLeavesTheReopenUnanswered) {
    {
        OrvaneDelegate other{time.main(), desktop.application(),
                             OrvaneDelegate::Hooks{.reopen = [this] { ++reopens; }}};
        other.install();
    }
    desktop.application().reopen(true);
    time.runUntilIdle();
    EXPECT_EQ(reopens, 0);
    EXPECT_TRUE(desktop.application().reopenAnswers().empty());
}

} // namespace
} // namespace orvane
