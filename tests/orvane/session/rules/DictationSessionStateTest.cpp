/*
 * Checks the dictation session state machine against an independent transition table by walking
 * every sample state through every sample event. A pair listed in the table must reach that row's
 * target kind. Any other pair must return the unchanged state, payload included. Further tests
 * show that failure and degraded events carry their payload into the new state, that no event
 * enters cleanup pending and that payloads take part in equality. They also pin down the
 * snake-case trace names and the raw values of the blocking reasons.
 */
#include "orvane/session/rules/DictationSessionState.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace orvane {
namespace {

using StateKind = DictationSessionState::Kind;
using EventKind = DictationSessionEvent::Kind;

// Holds one sample of each of the ten state kinds. The error and degraded samples carry payloads,
// so the keep-the-state check also compares payloads.
const std::vector<DictationSessionState>& everySessionState() {
    static const std::vector<DictationSessionState> states = {
        DictationSessionState::error("boom"),
        DictationSessionState::degraded({DictationBlockingReason::hotkeyRegistration}),
        DictationSessionState::uninitialized(),
        DictationSessionState::warmingUp(),
        DictationSessionState::idle(),
        DictationSessionState::recording(),
        DictationSessionState::finalizing(),
        DictationSessionState::cleanupPending(),
        DictationSessionState::injecting(),
        DictationSessionState::done()};
    return states;
}

// Holds one sample of each of the thirteen event kinds, in the same order as the names in the
// event trace-name test, which compares them by index.
const std::vector<DictationSessionEvent>& everySessionEvent() {
    static const std::vector<DictationSessionEvent> events = {
        DictationSessionEvent::finalizationFailed("deadline"),
        DictationSessionEvent::injectionFailed("refused"),
        DictationSessionEvent::degraded({DictationBlockingReason::microphonePermission}),
        DictationSessionEvent::warmupStarted(),
        DictationSessionEvent::warmupFinished(),
        DictationSessionEvent::sessionStarted(),
        DictationSessionEvent::sessionStopRequested(),
        DictationSessionEvent::shortHoldCancelled(),
        DictationSessionEvent::cancelRequested(),
        DictationSessionEvent::finalizationSucceeded(),
        DictationSessionEvent::injectionCompleted(),
        DictationSessionEvent::recovered(),
        DictationSessionEvent::returnedToIdle()};
    return events;
}

// The rows of the transition table; every other pair keeps the state.
struct SessionTransitionRow {
    EventKind event;
    // Lists the source kinds for the row's event. The degraded row lists all ten, so that event
    // leaves no state unchanged.
    std::vector<StateKind> from;
    StateKind to;
};

// cleanupPending appears only as a source, in the degraded row, so no row leads into it. A done
// state can start a new session directly as well as return to idle.
const std::vector<SessionTransitionRow> kSessionTransitionRows = {
    {EventKind::finalizationFailed, {StateKind::finalizing}, StateKind::error},
    {EventKind::injectionFailed, {StateKind::injecting}, StateKind::error},
    {EventKind::degraded,
     {StateKind::error, StateKind::degraded, StateKind::uninitialized, StateKind::warmingUp, StateKind::idle,
      StateKind::recording, StateKind::finalizing, StateKind::cleanupPending, StateKind::injecting, StateKind::done},
     StateKind::degraded},
    {EventKind::warmupStarted, {StateKind::uninitialized}, StateKind::warmingUp},
    {EventKind::warmupFinished, {StateKind::uninitialized, StateKind::warmingUp}, StateKind::idle},
    {EventKind::sessionStarted, {StateKind::idle, StateKind::done}, StateKind::recording},
    {EventKind::sessionStopRequested, {StateKind::recording}, StateKind::finalizing},
    {EventKind::shortHoldCancelled, {StateKind::recording, StateKind::finalizing}, StateKind::idle},
    {EventKind::cancelRequested, {StateKind::recording, StateKind::finalizing, StateKind::injecting}, StateKind::idle},
    {EventKind::finalizationSucceeded, {StateKind::finalizing}, StateKind::injecting},
    {EventKind::injectionCompleted, {StateKind::injecting}, StateKind::done},
    {EventKind::recovered, {StateKind::degraded}, StateKind::idle},
    {EventKind::returnedToIdle, {StateKind::error, StateKind::done}, StateKind::idle},
};

// Scans the rows in order and returns the target of the first row whose event matches and whose
// sources contain the state. No match means the pair keeps its state.
std::optional<StateKind> expectedSessionTarget(EventKind event, StateKind from) {
    for (const auto& row : kSessionTransitionRows) {
        if (row.event == event && std::find(row.from.begin(), row.from.end(), from) != row.from.end()) {
            return row.to;
        }
    }
    return std::nullopt;
}

TEST(DictationSessionState, EveryPairOfStateAndEventFollowsTheTransitionTable) {
    for (const auto& state : everySessionState()) {
        for (const auto& event : everySessionEvent()) {
            const DictationSessionState next = state.nextState(event);
            const auto expected = expectedSessionTarget(event.kind(), state.kind());
            // Names the failing pair in the test output, for example "warmup_started from idle".
            SCOPED_TRACE(std::string(event.traceName()) + " from " + std::string(state.traceName()));
            if (expected) {
                EXPECT_EQ(next.kind(), *expected);
            } else {
                EXPECT_EQ(next, state) << "a pair without a row keeps the state, payload included";
            }
        }
    }
}

TEST(DictationSessionState, FailureAndDegradedTransitionsCarryTheEventsPayload) {
    EXPECT_EQ(DictationSessionState::finalizing().nextState(DictationSessionEvent::finalizationFailed("late")),
              DictationSessionState::error("late"));
    EXPECT_EQ(DictationSessionState::injecting().nextState(DictationSessionEvent::injectionFailed("refused")),
              DictationSessionState::error("refused"));
    const std::vector<DictationBlockingReason> reasons = {DictationBlockingReason::hotkeyRegistration,
                                                          DictationBlockingReason::microphonePermission};
    EXPECT_EQ(DictationSessionState::recording().nextState(DictationSessionEvent::degraded(reasons)),
              DictationSessionState::degraded(reasons));
    // A degraded state that receives a new degraded event takes the event's reasons and drops its
    // own.
    EXPECT_EQ(DictationSessionState::degraded({DictationBlockingReason::hotkeyRegistration})
                  .nextState(DictationSessionEvent::degraded({DictationBlockingReason::microphonePermission})),
              DictationSessionState::degraded({DictationBlockingReason::microphonePermission}));
}

TEST(DictationSessionState, NoEventEntersCleanupPending) {
    for (const auto& state : everySessionState()) {
        for (const auto& event : everySessionEvent()) {
            // States already in cleanupPending are skipped, so such a state may stay there. The
            // check only requires that no other state moves into it.
            if (!state.is(StateKind::cleanupPending)) {
                EXPECT_FALSE(state.nextState(event).is(StateKind::cleanupPending));
            }
        }
    }
}

TEST(DictationSessionState, PayloadsDecideEquality) {
    EXPECT_EQ(DictationSessionState::error("a"), DictationSessionState::error("a"));
    EXPECT_NE(DictationSessionState::error("a"), DictationSessionState::error("b"));
    // Reasons compare as an ordered sequence, so the same two reasons in the other order make a
    // different state.
    EXPECT_NE(DictationSessionState::degraded(
                  {DictationBlockingReason::hotkeyRegistration, DictationBlockingReason::microphonePermission}),
              DictationSessionState::degraded(
                  {DictationBlockingReason::microphonePermission, DictationBlockingReason::hotkeyRegistration}))
        << "order matters";
    // An empty error message still differs from idle, so the kind is compared as well as the
    // payload.
    EXPECT_NE(DictationSessionState::error(""), DictationSessionState::idle());
}

TEST(DictationSessionState, TraceNamesAreTheSnakeCaseNamesWithoutPayloads) {
    const std::map<StateKind, std::string> names = {{StateKind::error, "error"},
                                                    {StateKind::degraded, "degraded"},
                                                    {StateKind::uninitialized, "uninitialized"},
                                                    {StateKind::warmingUp, "warming_up"},
                                                    {StateKind::idle, "idle"},
                                                    {StateKind::recording, "recording"},
                                                    {StateKind::finalizing, "finalizing"},
                                                    {StateKind::cleanupPending, "cleanup_pending"},
                                                    {StateKind::injecting, "injecting"},
                                                    {StateKind::done, "done"}};
    // names.at throws on a kind with no entry, which fails the test instead of skipping the state.
    for (const auto& state : everySessionState()) {
        EXPECT_EQ(state.traceName(), names.at(state.kind()));
    }
}

TEST(DictationSessionEvent, TraceNamesAreTheSnakeCaseNamesOfTheTransitionTrace) {
    const std::vector<std::string> names = {"finalization_failed",    "injection_failed",     "degraded",
                                            "warmup_started",         "warmup_finished",      "session_started",
                                            "session_stop_requested", "short_hold_cancelled", "cancel_requested",
                                            "finalization_succeeded", "injection_completed",  "recovered",
                                            "returned_to_idle"};
    // The sizes must match first, or indexing up to names.size() could read past the event list.
    ASSERT_EQ(everySessionEvent().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(everySessionEvent()[i].traceName(), names[i]);
    }
}

TEST(DictationBlockingReason, RawValuesRoundTripAndUnknownTextGivesNone) {
    for (const auto reason : allDictationBlockingReasons()) {
        // Converting each reason to its raw text and back must give the same reason.
        EXPECT_EQ(dictationBlockingReasonFromRaw(rawValue(reason)), reason);
    }
    EXPECT_EQ(rawValue(DictationBlockingReason::hotkeyRegistration), "hotkeyRegistration");
    // Lookup is case sensitive: the capitalised form and the empty string both give no reason.
    EXPECT_EQ(dictationBlockingReasonFromRaw("HotkeyRegistration"), std::nullopt);
    EXPECT_EQ(dictationBlockingReasonFromRaw(""), std::nullopt);
}

} // namespace
} // namespace orvane
