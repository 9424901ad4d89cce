/*
 * Tests how the auth service's journaled session lookup reports to the support journal and to the
 * idle-activity counter. Every test builds a fresh fixture world and scripts the backend lookup
 * with scriptResolution, so that it takes 2.5 s of virtual time and then returns or throws.
 * resolveInFlow then runs resolveSessionWithJournal under an optional task-local operation ID. It
 * advances virtual time past that delay, so the task has finished when assertions run. The checks
 * read the "support_feature" events the world captured: inside a flow, each attempt writes one
 * "started" event and one closing event.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "concurrency/TaskLocal.h"
#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"
#include "platform/network/HttpError.h"
#include "tests/orvane/account/SupabaseAuthServiceFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using ResolutionCounter = TavrinIdleActivityCounters::Counter;

// Fixed UUIDs, so a journaled request ID can be compared with kResolutionFlow.lowerString().
const platform::Uuid kResolutionUser = *platform::Uuid::parse("44444444-2222-4333-8444-555555555555");
const platform::Uuid kResolutionFlow = *platform::Uuid::parse("55555555-2222-4333-8444-555555555555");

// Resolution that takes 2.5 seconds of virtual time, then answers with `session` or throws `error`.
struct ScriptedResolution {
    // Read only when error is null; the failure cases leave it empty and set error instead.
    std::optional<AuthSession> session;
    // Rethrown as the same exception object, which lets the failure test compare the caller's
    // exception_ptr by identity.
    std::exception_ptr error;
    // Counts lookups that reached the script; it stays 0 when the service refuses before asking
    // the backend.
    int calls = 0;
};

// The lambda captures script by reference, so script must outlive every lookup the service starts;
// each test keeps both in one scope.
void scriptResolution(testsupport::SupabaseAuthServiceWorld& world, ScriptedResolution& script) {
    world.operations.resolveSession = [&script]() -> concurrency::Task<AuthSession> {
        ++script.calls;
        // Virtual time: resolveInFlow advances exactly 2500 ms, which is why a success event
        // reports a duration of "2500".
        co_await concurrency::sleepFor(std::chrono::milliseconds(2500));
        if (script.error) {
            std::rethrow_exception(script.error);
        }
        co_return *script.session;
    };
}

// flow defaults to kResolutionFlow; passing std::nullopt runs the resolution outside any flow.
concurrency::TaskHandle<AuthSession> resolveInFlow(testsupport::SupabaseAuthServiceWorld& world,
                                                   SupabaseAuthService& service,
                                                   std::optional<platform::Uuid> flow = kResolutionFlow) {
    // withValue binds the operation ID only for the wrapped task, so the service sees flow while
    // it resolves and nowhere else.
    auto handle = concurrency::spawn(world.time.main(), FriendFlowDiagnostic::currentOperationID().withValue(
                                                            flow, service.resolveSessionWithJournal()));
    // The first drain starts the task and parks it on the 2.5 s sleep, the advance fires that
    // timer, and the second drain finishes the coroutine.
    world.time.runUntilIdle();
    world.time.advance(std::chrono::milliseconds(2500));
    world.time.runUntilIdle();
    return handle;
}

// With no flow ID no feature event is written, yet the counter still records the single lookup.
TEST(SupabaseAuthServiceResolution, OutsideAFlowNothingIsJournaledButTheLookupIsCounted) {
    testsupport::SupabaseAuthServiceWorld world;
    ScriptedResolution script{world.session("anna", kResolutionUser, true), nullptr};
    scriptResolution(world, script);
    const auto service = world.make(AppAuthenticationExperience::emailRegistration);
    const auto handle = resolveInFlow(world, *service, std::nullopt);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get(), *script.session);
    EXPECT_TRUE(world.eventsNamed("support_feature").empty());
    EXPECT_EQ(world.counters.value(ResolutionCounter::authSessionResolutions), 1u);
}

// legacyStatic mode makes the configuration invalid here, so the call fails with HttpError -1013
// without running the script. It journals nothing but still counts once.
TEST(SupabaseAuthServiceResolution, AnInvalidConfigurationRefusesBeforeAskingAnyone) {
    testsupport::SupabaseAuthServiceWorld world;
    ScriptedResolution script{world.session("anna", kResolutionUser, true), nullptr};
    scriptResolution(world, script);
    const auto service =
        world.make(AppAuthenticationExperience::emailRegistration, BakedClientConfig::ClientAuthMode::legacyStatic);
    const auto handle = resolveInFlow(world, *service);
    ASSERT_TRUE(handle.failed());
    try {
        // A non-HttpError exception is not caught here and escapes to gtest, which fails the test.
        handle.get();
    } catch (const platform::HttpError& error) {
        EXPECT_EQ(error.code(), -1013);
    }
    EXPECT_EQ(script.calls, 0);
    EXPECT_TRUE(world.eventsNamed("support_feature").empty());
    EXPECT_EQ(world.counters.value(ResolutionCounter::authSessionResolutions), 1u);
}

// The reason comes from the snapshot installed before the lookup. None gives session_missing, and
// a lifetime of 0 s gives session_expired, so expiry at the current second counts as expired. A
// lifetime of 1 s gives session_current.
TEST(SupabaseAuthServiceResolution, TheStartReasonDescribesTheSnapshotBeforeTheLookup) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> snapshotLifetime; // none: no snapshot
        const char* reason;
    };
    const Case cases[] = {
        {"no snapshot", std::nullopt, "session_missing"},
        {"expiring this second", std::chrono::seconds(0), "session_expired"},
        {"expiring later", std::chrono::seconds(1), "session_current"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SupabaseAuthServiceWorld world;
        ScriptedResolution script{world.session("anna", kResolutionUser, true), nullptr};
        scriptResolution(world, script);
        const auto service = world.make(AppAuthenticationExperience::emailRegistration);
        if (c.snapshotLifetime) {
            service->installActiveSession(world.session("anna", kResolutionUser, true, *c.snapshotLifetime));
        }
        const auto handle = resolveInFlow(world, *service);
        ASSERT_TRUE(handle.isDone());
        const auto events = world.eventsNamed("support_feature");
        // One attempt writes exactly two events, and both carry the same reason, phase and request
        // ID.
        ASSERT_EQ(events.size(), 2u);
        for (const auto& event : events) {
            EXPECT_EQ(event.fields.at("feature_reason"), c.reason);
            EXPECT_EQ(event.fields.at("feature_phase"), "access_session_resolve");
            EXPECT_EQ(event.fields.at("feature_request_id"), kResolutionFlow.lowerString());
        }
        EXPECT_EQ(events[0].fields.at("feature_outcome"), "started");
        EXPECT_FALSE(events[0].fields.contains("feature_duration_ms"));
        EXPECT_EQ(events[1].fields.at("feature_outcome"), "succeeded");
        EXPECT_EQ(events[1].fields.at("feature_duration_ms"), "2500");
        // The start and end of one attempt share an operation ID, which pairs them in the journal.
        EXPECT_EQ(events[0].fields.at("feature_operation_id"), events[1].fields.at("feature_operation_id"));
    }
}

// Both kinds of cancellation, task-level and HTTP-level, close the attempt as "cancelled", while
// other errors such as offline close it as "failed".
TEST(SupabaseAuthServiceResolution, FailuresEndTheAttemptAsCancelledOrFailedAndReachTheCallerUnchanged) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char* outcome;
    };
    const Case cases[] = {
        {"task cancelled", std::make_exception_ptr(concurrency::CancellationError()), "cancelled"},
        {"URL cancelled", std::make_exception_ptr(platform::HttpError::cancelledError()), "cancelled"},
        {"offline",
         std::make_exception_ptr(platform::HttpError::urlLoading(platform::HttpErrorCode::notConnectedToInternet, "x")),
         "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SupabaseAuthServiceWorld world;
        ScriptedResolution script{std::nullopt, c.error};
        scriptResolution(world, script);
        const auto service = world.make(AppAuthenticationExperience::emailRegistration);
        const auto handle = resolveInFlow(world, *service);
        ASSERT_TRUE(handle.failed());
        // Pointer equality of exception_ptr: the caller must receive the very exception the lookup
        // threw, not a wrapped copy.
        EXPECT_EQ(handle.error(), c.error);
        const auto events = world.eventsNamed("support_feature");
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].fields.at("feature_outcome"), c.outcome);
    }
}

// Two resolutions under one flow: events 0 and 2 are the two "started" events. They carry the
// flow's request ID but each gets a fresh operation ID.
TEST(SupabaseAuthServiceResolution, TwoAttemptsInOneFlowShareTheRequestButNotTheOperation) {
    testsupport::SupabaseAuthServiceWorld world;
    ScriptedResolution script{world.session("anna", kResolutionUser, true), nullptr};
    scriptResolution(world, script);
    const auto service = world.make(AppAuthenticationExperience::emailRegistration);
    (void)resolveInFlow(world, *service);
    (void)resolveInFlow(world, *service);
    const auto events = world.eventsNamed("support_feature");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].fields.at("feature_request_id"), events[2].fields.at("feature_request_id"));
    EXPECT_NE(events[0].fields.at("feature_operation_id"), events[2].fields.at("feature_operation_id"));
}

} // namespace
} // namespace orvane
