// When the application hands the allocator's free memory back: each time it goes idle, on the main loop after the turn
// that went idle, and never while it waits.
#include "orvane/shell/runtime/IdleMemoryReturn.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using IdleReturnKind = DictationSessionState::Kind;
using namespace std::chrono_literals;

// Maps each Kind to the state its own factory builds, so the case tables below can list bare
// kinds. error and degraded take an argument, given here as a fixed message and an empty brace
// value. The return after the switch is reached only for a value outside the listed enumerators.
DictationSessionState idleReturnState(IdleReturnKind kind) {
    switch (kind) {
    case IdleReturnKind::uninitialized:
        return DictationSessionState::uninitialized();
    case IdleReturnKind::warmingUp:
        return DictationSessionState::warmingUp();
    case IdleReturnKind::idle:
        return DictationSessionState::idle();
    case IdleReturnKind::recording:
        return DictationSessionState::recording();
    case IdleReturnKind::finalizing:
        return DictationSessionState::finalizing();
    case IdleReturnKind::injecting:
        return DictationSessionState::injecting();
    case IdleReturnKind::done:
        return DictationSessionState::done();
    case IdleReturnKind::cleanupPending:
        return DictationSessionState::cleanupPending();
    case IdleReturnKind::error:
        return DictationSessionState::error("failed");
    case IdleReturnKind::degraded:
        return DictationSessionState::degraded({});
    }
    return DictationSessionState::uninitialized();
}

// Every test gets its own virtual time, a published session state that starts uninitialized, a
// return counter, and a returner whose callback only increments that counter.
class IdleMemoryReturnTest : public ::testing::Test {
protected:
    // The returner is released before the main loop is drained. Work a test left queued therefore
    // runs after the returner is gone, which the last test shows does nothing.
    void TearDown() override {
        returner.reset();
        time.runUntilIdle();
    }

    // Each state assigned in its own turn of the main loop, which then runs to idle.
    void pass(const std::vector<IdleReturnKind>& kinds) {
        for (const auto kind : kinds) {
            state = idleReturnState(kind);
            time.runUntilIdle();
        }
    }

    concurrency::VirtualTime time;
    concurrency::Published<DictationSessionState> state{DictationSessionState::uninitialized()};
    int returns = 0;
    // make is given the virtual time. The next-to-last test shows that a return is queued on its
    // main loop and runs only when the test drains it.
    std::shared_ptr<IdleMemoryReturn> returner = IdleMemoryReturn::make(time, [this] { ++returns; });
};

// Counts arrivals into idle, not idle assignments. "a dictation" reaches idle after warmingUp and
// again after done, so it expects 2. "idle assigned again" stays idle and expects 1. "never idle"
// expects 0.
TEST_F(IdleMemoryReturnTest, ReturnsOnceEachTimeTheSessionComesBackToIdle) {
    struct Case {
        std::string name;
        std::vector<IdleReturnKind> kinds;
        int returns;
    };
    const std::vector<Case> cases = {
        {"launching", {IdleReturnKind::warmingUp, IdleReturnKind::idle}, 1},
        {"a dictation",
         {IdleReturnKind::warmingUp, IdleReturnKind::idle, IdleReturnKind::recording, IdleReturnKind::finalizing,
          IdleReturnKind::injecting, IdleReturnKind::done, IdleReturnKind::idle},
         2},
        {"a tap given up", {IdleReturnKind::idle, IdleReturnKind::recording, IdleReturnKind::idle}, 2},
        {"idle assigned again", {IdleReturnKind::idle, IdleReturnKind::idle, IdleReturnKind::idle}, 1},
        {"an error, then idle", {IdleReturnKind::idle, IdleReturnKind::error, IdleReturnKind::idle}, 2},
        {"never idle", {IdleReturnKind::warmingUp, IdleReturnKind::recording, IdleReturnKind::finalizing}, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts over from uninitialized with a zeroed counter. Without this, the first
        // idle of a case could follow the previous case's idle and not count, as the next test
        // shows.
        state = DictationSessionState::uninitialized();
        returns = 0;
        returner->follow(state);
        pass(testCase.kinds);
        EXPECT_EQ(returns, testCase.returns);
    }
}

// Only a change into idle counts. A state that is already idle when follow is called returns
// nothing.
TEST_F(IdleMemoryReturnTest, ASessionAlreadyIdleWhenFollowedIsNotAReturn) {
    state = DictationSessionState::idle();
    returner->follow(state);
    time.runUntilIdle();
    EXPECT_EQ(returns, 0);
}

TEST_F(IdleMemoryReturnTest, ReturnsOnTheMainLoopAfterTheTurnThatWentIdleOnceForManyIdleMoments) {
    returner->follow(state);
    state = DictationSessionState::recording();
    state = DictationSessionState::idle();
    // Recording, idle and launchSettled all happen in one turn, yet they yield a single return
    // after the drain.
    returner->launchSettled();
    // Not inside the turn: what the turn still frees is handed back too.
    EXPECT_EQ(returns, 0);
    time.runUntilIdle();
    EXPECT_EQ(returns, 1);
    // Nothing afterwards, however long the application waits.
    time.advance(1h);
    EXPECT_EQ(returns, 1);
    // No timer is left pending, so the hour of virtual time cannot add a late return.
    EXPECT_EQ(time.pendingCount(), 0u);
}

// Each launchSettled whose earlier return has already run queues a new one.
TEST_F(IdleMemoryReturnTest, LaunchSettledReturnsEachTime) {
    returner->launchSettled();
    time.runUntilIdle();
    returner->launchSettled();
    time.runUntilIdle();
    EXPECT_EQ(returns, 2);
}

TEST_F(IdleMemoryReturnTest, NothingRunsOnceItIsGoneOrWhenItHasNothingToCall) {
    returner->follow(state);
    state = DictationSessionState::recording();
    state = DictationSessionState::idle();
    returner.reset();
    time.runUntilIdle();
    EXPECT_EQ(returns, 0);

    // With an empty callback, launchSettled schedules nothing at all, so the queue stays empty.
    auto without = IdleMemoryReturn::make(time, {});
    without->launchSettled();
    time.runUntilIdle();
    EXPECT_EQ(time.pendingCount(), 0u);
}

} // namespace
} // namespace orvane
