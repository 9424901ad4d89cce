/*
 * Tests pin how a friend-flow diagnostic becomes journal fields: six base fields always appear,
 * and the optionals appear only when set and within their bounds. They also check that every
 * stage, reason, route and outcome round-trips through its raw name, and that each stage's raw
 * name begins with its flow's name. The last test shows that inCurrentOperation takes its
 * operation ID from the task-local currentOperationID, which is bound only while a task wrapped by
 * withValue runs.
 */
#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"

#include "concurrency/Spawn.h"
#include "concurrency/TaskLocal.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace orvane {
namespace {

using Diagnostic = FriendFlowDiagnostic;

// Test helper that dereferences the parse result directly; the calls below show that it accepts
// upper-case as well as lower-case text.
platform::Uuid friendFlowUuid(std::string_view text) {
    return *platform::Uuid::parse(text);
}

// With only the four enums set, the result is exactly the six base fields. feature_schema is fixed
// at "1", and feature_flow is derived from the stage (historyInventory gives "history") rather
// than set by the caller.
TEST(FriendFlowDiagnostic, JournalFieldsAreTheSixBaseFieldsAndThePresentOptionals) {
    Diagnostic bare;
    bare.stage = Diagnostic::Stage::historyInventory;
    bare.route = Diagnostic::Route::hetznerDirect;
    bare.outcome = Diagnostic::Outcome::pending;
    bare.reason = Diagnostic::Reason::directTransportFailed;
    EXPECT_EQ(bare.journalFields(), (DiagnosticFields{{"feature_schema", "1"},
                                                      {"feature_flow", "history"},
                                                      {"feature_phase", "history_inventory"},
                                                      {"feature_route", "hetzner_direct"},
                                                      {"feature_outcome", "pending"},
                                                      {"feature_reason", "direct_transport_failed"}}));

    Diagnostic full;
    full.stage = Diagnostic::Stage::accessTokenRefresh;
    full.route = Diagnostic::Route::cloudRun;
    full.outcome = Diagnostic::Outcome::unknown;
    full.reason = Diagnostic::Reason::sdkEvent;
    // The ID is given in upper case but is journaled lowercased, as the expected
    // feature_operation_id shows.
    full.operationID = friendFlowUuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // 90,000,000 ms is 25 hours, which is over a day's 86,400,000 ms, so no feature_duration_ms
    // appears below.
    full.durationMS = 90'000'000; // more than a day: dropped
    // A count of zero is still written: an optional is emitted when it is set, not only when it is
    // nonzero.
    full.count = 0;
    // One billion is kept as feature_remaining_words, while reservedWords at one above that is
    // left out, so one billion is still within the bound.
    full.remainingWords = 1'000'000'000;
    full.reservedWords = 1'000'000'001; // above its bound: dropped
    full.revision = 7;
    // The value is marked refused, and no feature_request_id appears in the expected fields.
    full.requestID = friendFlowUuid("00000000-0000-0000-0000-000000000000"); // refused
    full.selectorID = friendFlowUuid("0f8e2d3c-4b5a-4697-8877-665544332211");
    full.observedUptimeMS = 123;
    EXPECT_EQ(full.journalFields(), (DiagnosticFields{{"feature_schema", "1"},
                                                      {"feature_flow", "access"},
                                                      {"feature_phase", "access_token_refresh"},
                                                      {"feature_route", "cloud_run"},
                                                      {"feature_outcome", "unknown"},
                                                      {"feature_reason", "sdk_event"},
                                                      {"feature_operation_id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
                                                      {"feature_count", "0"},
                                                      {"feature_remaining_words", "1000000000"},
                                                      {"feature_revision", "7"},
                                                      {"feature_selector_id", "0f8e2d3c-4b5a-4697-8877-665544332211"},
                                                      {"feature_observed_uptime_ms", "123"}}));
}

// For every stage the raw value must begin with its flow's name and an underscore, as
// "history_inventory" does under "history". A stage with nothing else set must yield only the six
// base fields.
TEST(FriendFlowDiagnostic, EveryStageNamesItsFlowAndEveryCaseRoundTrips) {
    std::set<std::string_view> flows;
    for (const auto stage : allFriendFlowStages()) {
        const auto raw = rawValue(stage);
        EXPECT_EQ(friendFlowStageFromRaw(raw), stage) << raw;
        EXPECT_TRUE(raw.starts_with(std::string(friendFlowName(stage)) + "_")) << raw;
        flows.insert(friendFlowName(stage));
        Diagnostic diagnostic;
        diagnostic.stage = stage;
        EXPECT_EQ(diagnostic.journalFields().size(), 6u) << raw;
    }
    // All stages together must cover exactly these six flows, no more and no fewer.
    EXPECT_EQ(flows,
              (std::set<std::string_view>{"recognition", "model", "inference", "access", "history", "installation"}));
    for (const auto reason : allFriendFlowReasons()) {
        EXPECT_EQ(friendFlowReasonFromRaw(rawValue(reason)), reason);
    }
    for (const auto route : allFriendFlowRoutes()) {
        EXPECT_EQ(friendFlowRouteFromRaw(rawValue(route)), route);
    }
    for (const auto outcome : allFriendFlowOutcomes()) {
        EXPECT_EQ(friendFlowOutcomeFromRaw(rawValue(outcome)), outcome);
    }
    EXPECT_EQ(allFriendFlowReasons().size(), 35u);
    EXPECT_EQ(rawValue(Diagnostic::Reason::notReady), "not_ready");
    // Parsing is exact and case-sensitive: "History_Save" matches no stage, and empty text matches
    // no reason.
    EXPECT_EQ(friendFlowStageFromRaw("History_Save"), std::nullopt);
    EXPECT_EQ(friendFlowReasonFromRaw(""), std::nullopt);
}

// A producer running inside a task bound to an operation picks up that operation's ID. The same
// call made outside any bound task gets no ID.
TEST(FriendFlowDiagnostic, ProducersTakeTheOperationBoundByTheirFlow) {
    concurrency::VirtualTime time;
    const auto operation = friendFlowUuid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    std::optional<platform::Uuid> inside;
    auto produce = [&]() -> concurrency::Task<void> {
        inside = Diagnostic::inCurrentOperation(Diagnostic::Stage::accessAuthorizationLease, Diagnostic::Route::unknown,
                                                Diagnostic::Outcome::started, Diagnostic::Reason::none)
                     .operationID;
        co_return;
    };
    // withValue wraps the task so that currentOperationID holds the operation only while produce()
    // runs.
    auto flow = Diagnostic::currentOperationID().withValue(operation, produce());
    auto handle = concurrency::spawn(time.main(), std::move(flow));
    // The spawned task runs only when the virtual time is drained, so inside is set only after
    // this call.
    time.runUntilIdle();
    EXPECT_EQ(inside, operation);
    // Here, outside the wrapped task, the task-local is unbound and operationID stays empty.
    EXPECT_EQ(Diagnostic::inCurrentOperation(Diagnostic::Stage::modelCheck, Diagnostic::Route::local,
                                             Diagnostic::Outcome::started, Diagnostic::Reason::none)
                  .operationID,
              std::nullopt);
}

} // namespace
} // namespace orvane
