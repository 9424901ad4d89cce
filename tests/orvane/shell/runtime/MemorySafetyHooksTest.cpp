/*
 * Exercises MemorySafetyHooks, which turns an AppMemorySafetyController held through a weak_ptr
 * into admission and block-reason providers, supervisor event handlers and owner hooks. Each test
 * builds a MemorySafetyControllerWorld, drives footprint samples or supervisor events through the
 * hooks, and then checks both the controller's state and what a RecordingMemoryOwner received.
 * Once the controller is destroyed, every provider and handler must become inert and refuse
 * admission. Supervisor health events are applied to the controller before the owner is asked to
 * re-read admission, so the owner always sees the updated state.
 */
#include "orvane/shell/runtime/MemorySafetyHooks.h"

#include "tests/orvane/shell/memory/MemorySafetyControllerWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

using Action = MemorySafetyDiagnosticAction;
using testsupport::MemorySafetyControllerWorld;

// The session in its memory-safety role, recording what reaches it.
class RecordingMemoryOwner final : public SessionMemorySafetyOwner {
public:
    // One reevaluateMemoryAdmission call as it was received; the defaulted equality lets a whole
    // sequence of calls be compared in a single EXPECT_EQ.
    struct Admission {
        Action action;
        std::optional<std::uint64_t> footprint;
        std::optional<std::uint64_t> peak;
        std::uint64_t hard;
        friend bool operator==(const Admission&, const Admission&) = default;
    };
    void applyMemoryPressure(AppMemoryPressureLevel level) override { pressures.push_back(level); }
    // Answers the controller's termination question; it is false unless a test sets readyForExit,
    // so the hard-limit path requests an exit only when a test allows it.
    bool isSafeToTerminateUnderMemoryLimit() override { return readyForExit; }
    bool protectRecoverableRecordings() override { return abandons; }
    void reevaluateMemoryAdmission(Action action, std::optional<std::uint64_t> footprint,
                                   std::optional<std::uint64_t> peak, std::uint64_t hard) override {
        admissions.push_back({action, footprint, peak, hard});
    }

    // Both vectors grow in call order and are never cleared, so assertions see every call made
    // during the test.
    std::vector<AppMemoryPressureLevel> pressures;
    std::vector<Admission> admissions;
    bool readyForExit = false;
    bool abandons = false;
};

TEST(MemorySafetyHooks, TheBlockReasonFollowsLocalClosureAndTheSupervisorsContainment) {
    struct Case {
        const char* name;
        bool localClosed;
        bool latched;
        MemoryAdmissionBlockReason reason;
    };
    // The four combinations of local closure and external latch, each mapped to the block reason
    // it should produce; admission is granted only in the "neither" case.
    const Case cases[] = {
        {"both", true, true, MemoryAdmissionBlockReason::both},
        {"local only", true, false, MemoryAdmissionBlockReason::localHard},
        {"supervisor only", false, true, MemoryAdmissionBlockReason::externalHard},
        {"neither", false, false, MemoryAdmissionBlockReason::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySafetyControllerWorld world;
        // Holding the footprint at the hard limit closes local admission after three samples; half
        // the recovery level keeps admission open whatever the number of samples.
        world.steadyFootprint = c.localClosed ? world.hard() : world.recovery() / 2;
        world.start();
        world.sample(3); // three samples at the hard limit close admission
        if (c.latched)
            world.controller->applyExternalPressure(AppMemoryPressureLevel::hardLimit);
        // These assertions confirm that the setup reached the intended state before the providers
        // are judged against it.
        ASSERT_EQ(world.controller->stateMachine().admissionClosed(), c.localClosed);
        ASSERT_EQ(world.controller->externalContainmentLatched(), c.latched);
        // Each provider returns a callable, which is invoked at once and reads the controller's
        // current state.
        EXPECT_EQ(MemorySafetyHooks::blockReasonProvider(world.controller)(), c.reason);
        EXPECT_EQ(MemorySafetyHooks::admissionProvider(world.controller)(), !c.localClosed && !c.latched);
    }
}

TEST(MemorySafetyHooks, WithTheControllerGoneAdmissionIsRefusedForAnUnknownReason) {
    std::weak_ptr<AppMemorySafetyController> gone;
    {
        MemorySafetyControllerWorld world;
        // The world is destroyed at the end of this scope, so the weak_ptr has already expired
        // when the providers and handlers are built from it.
        gone = world.controller;
    }
    EXPECT_FALSE(MemorySafetyHooks::admissionProvider(gone)());
    EXPECT_EQ(MemorySafetyHooks::blockReasonProvider(gone)(), MemoryAdmissionBlockReason::unknown);
    // An empty owner and a hard limit of 1 are enough, because handlers built from an expired
    // controller must still be callable without effect.
    auto handlers = MemorySafetyHooks::supervisorHandlers(gone, {}, 1);
    EXPECT_FALSE(handlers.finalization(true));
    handlers.pressure(MemorySupervisorPressureLevel::hardLimit); // nothing to reach, nothing happens
    handlers.failure();
    handlers.health(Action::helperBound);
}

TEST(MemorySafetyHooks, SupervisorHealthEventsReachTheControllerFirstAndThenTheOwnersAdmission) {
    MemorySafetyControllerWorld world;
    world.start();
    auto owner = std::make_shared<RecordingMemoryOwner>();
    // The owner receives every admission reevaluation, each carrying world.hard() as its hard
    // limit.
    auto handlers = MemorySafetyHooks::supervisorHandlers(world.controller, owner, world.hard());

    handlers.health(Action::helperBound);
    EXPECT_TRUE(world.controller->externalSupervisorBound());

    // A hard-limit pressure report from the supervisor latches containment and stops new work,
    // even though the local footprint is normal.
    handlers.pressure(MemorySupervisorPressureLevel::hardLimit);
    EXPECT_TRUE(world.controller->externalContainmentLatched());
    EXPECT_FALSE(world.controller->permitsNewWork());
    handlers.health(Action::helperMeasuredRecovery);
    EXPECT_FALSE(world.controller->externalContainmentLatched()); // unlatched before the owner re-reads admission
    EXPECT_TRUE(world.controller->permitsNewWork());

    // A stale heartbeat reaches the owner like any other health event.
    handlers.health(Action::helperHeartbeatStale);
    // Each health event produces exactly one reevaluation with no footprint or peak, while
    // pressure events produce none.
    EXPECT_EQ(owner->admissions, (std::vector<RecordingMemoryOwner::Admission>{
                                     {Action::helperBound, std::nullopt, std::nullopt, world.hard()},
                                     {Action::helperMeasuredRecovery, std::nullopt, std::nullopt, world.hard()},
                                     {Action::helperHeartbeatStale, std::nullopt, std::nullopt, world.hard()}}));
}

TEST(MemorySafetyHooks, ABindAfterTheHelperWasLostIsIgnoredAndTheLossIsFinal) {
    MemorySafetyControllerWorld world;
    world.start();
    auto handlers = MemorySafetyHooks::supervisorHandlers(world.controller, {}, world.hard());
    // A supervisor failure is final: afterwards a bind, a hard-limit report and a finalization
    // request are all ignored or refused.
    handlers.failure();
    EXPECT_TRUE(world.controller->externalSupervisorUnavailable());
    handlers.health(Action::helperBound);
    EXPECT_FALSE(world.controller->externalSupervisorBound());
    handlers.pressure(MemorySupervisorPressureLevel::hardLimit);
    EXPECT_FALSE(world.controller->externalContainmentLatched());
    EXPECT_FALSE(handlers.finalization(false));
}

TEST(MemorySafetyHooks, TheControllersOwnerHooksForwardToTheOwnerAndAnswerFalseWithoutOne) {
    // Runs once without an owner and once with one, so that both the forwarding path and the false
    // default are covered.
    for (const bool withOwner : {false, true}) {
        SCOPED_TRACE(withOwner ? "with an owner" : "without one");
        MemorySafetyControllerWorld world;
        auto owner = withOwner ? std::make_shared<RecordingMemoryOwner>() : nullptr;
        if (owner)
            owner->readyForExit = true;
        // Connecting before start() replaces the world's own exit hooks, which is why
        // exitQuestions stays at zero in both runs.
        MemorySafetyHooks::connectOwner(*world.controller, owner);
        world.steadyFootprint = world.hard();
        world.start();
        world.sample(10);                  // admission closes at the third sample; the hard limit then lasts past 30 s
        EXPECT_EQ(world.exitQuestions, 0); // the world's own hooks were replaced
        // Without an owner the termination question is answered false and no exit is requested;
        // with readyForExit set, exactly one exit follows.
        EXPECT_EQ(world.exits, withOwner ? 1 : 0);
        if (!owner)
            continue;
        EXPECT_FALSE(owner->pressures.empty());
        // The owner must have been told about the measured hard limit at least once, and with the
        // same hard value the world uses.
        const bool hardReported =
            std::any_of(owner->admissions.begin(), owner->admissions.end(), [&](const auto& admission) {
                return admission.action == Action::measuredHard && admission.hard == world.hard();
            });
        EXPECT_TRUE(hardReported);
    }
}

} // namespace
} // namespace orvane
