/*
 * Tests that a prepareForTermination request for the current generation is handed to the
 * finalization handler on the main queue. A request is answered false without asking the handler
 * once the finalization gate has been marked terminal. It stays unanswered if the main queue
 * cannot take it within fifteen seconds of arrival.
 */
#include "orvane/shell/memory/MemorySupervisorAppCallbacks.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <optional>

using orvane::MemorySupervisorAppCallbacks;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCallbacksGeneration = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";

// The handler always says ready and counts how often it was asked, so a false reply shows it was
// never reached.
struct CallbacksWorld {
    orvane::concurrency::VirtualTime time;
    int questions = 0;
    MemorySupervisorAppCallbacks callbacks{kCallbacksGeneration,
                                           {.pressure = {},
                                            .finalization =
                                                [this](bool) {
                                                    ++questions;
                                                    return true;
                                                },
                                            .health = {}},
                                           time.main(),
                                           time};

    // Returns nullopt when no reply arrived while the virtual time ran to idle.
    std::optional<bool> prepare() {
        std::optional<bool> reply;
        callbacks.prepareForTermination(kCallbacksGeneration, false, [&reply](bool value) { reply = value; });
        time.runUntilIdle();
        return reply;
    }
};

} // namespace

TEST(MemorySupervisorAppCallbacks, AClientThatEndedBeforeTheMainThreadTookTheRequestAnswersNotReady) {
    CallbacksWorld world;
    std::optional<bool> reply;
    world.callbacks.prepareForTermination(kCallbacksGeneration, false, [&reply](bool value) { reply = value; });
    // The gate goes terminal after the request arrived but before the main queue has run, which is
    // the race under test.
    world.callbacks.finalizationGate().markTerminal();
    world.time.runUntilIdle();
    EXPECT_EQ(reply, false);
    EXPECT_EQ(world.questions, 0);
    // Once terminal, later requests get the same refusal.
    EXPECT_EQ(world.prepare(), false) << "the gate stays closed";
}

TEST(MemorySupervisorAppCallbacks, TheMainThreadMayAnswerUpToJustUnderFifteenSecondsAfterArrival) {
    // 14999 ms of blocking still leaves time to answer, while exactly 15000 ms does not.
    for (const auto& [blocked, answered] : {std::pair{14999ms, true}, std::pair{15000ms, false}}) {
        CallbacksWorld world;
        // Posted before the request, so the main queue is busy for `blocked` when the request
        // arrives.
        world.time.main().post([&world, blocked] { world.time.blockingSleep(blocked); });
        std::optional<bool> reply;
        world.callbacks.prepareForTermination(kCallbacksGeneration, false, [&reply](bool value) { reply = value; });
        world.time.runUntilIdle();
        EXPECT_EQ(reply.has_value(), answered) << blocked.count();
        EXPECT_EQ(world.questions, answered ? 1 : 0) << blocked.count();
    }
}
