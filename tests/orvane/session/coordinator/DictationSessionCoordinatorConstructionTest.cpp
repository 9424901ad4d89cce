/*
 * Checks what the coordinator reads and records while it is built: the activation mode from
 * defaults, the permission statuses from the platform, the client build used for injection timing,
 * its launch trace line, and the support-journal events held before construction. It also checks
 * how later trace events are batched for publication and enriched with session fields. Most tests
 * build through the fixture, sometimes with options, and then inspect published values, the
 * handlers' context and the trace.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/session/rules/SessionPermissionStatus.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class DictationSessionCoordinatorConstructionTest : public testsupport::SessionCoordinatorFixture {};

TEST_F(DictationSessionCoordinatorConstructionTest, OnlyHoldToTalkSelectsHoldToTalk) {
    // Only the exact, case-sensitive string holdToTalk selects hold-to-talk. An absent key, a
    // different case or an unknown word all fall back to tapToggle.
    const std::vector<std::pair<std::optional<std::string>, RecordingActivationMode>> cases = {
        {std::nullopt, RecordingActivationMode::tapToggle}, {"holdToTalk", RecordingActivationMode::holdToTalk},
        {"tapToggle", RecordingActivationMode::tapToggle},  {"HoldToTalk", RecordingActivationMode::tapToggle},
        {"push", RecordingActivationMode::tapToggle},
    };
    for (const auto& [stored, mode] : cases) {
        if (stored) {
            ASSERT_TRUE(defaults().set(kRecordingActivationModeKey, platform::PropertyValue(*stored)));
        } else {
            // Removing the key gives the absent case rather than a stored empty value.
            ASSERT_TRUE(defaults().remove(kRecordingActivationModeKey));
        }
        EXPECT_EQ(loadRecordingActivationMode(defaults()), mode) << stored.value_or("(absent)");
    }
    testsupport::SessionCoordinatorOptions options;
    options.recordingActivationMode = "holdToTalk";
    makeCoordinator(options);
    EXPECT_EQ(coordinator->published().recordingActivationMode.get(), RecordingActivationMode::holdToTalk);
    EXPECT_FALSE(coordinator->handlers().context.isTapToggleMode());
}

TEST_F(DictationSessionCoordinatorConstructionTest, AnUnsetModeMeansTapToggle) {
    makeCoordinator();
    EXPECT_EQ(coordinator->published().recordingActivationMode.get(), RecordingActivationMode::tapToggle);
    EXPECT_TRUE(coordinator->handlers().context.isTapToggleMode());
}

TEST_F(DictationSessionCoordinatorConstructionTest, PermissionsAreReadFromThePlatform) {
    testsupport::SessionCoordinatorOptions options;
    options.microphone = platform::MicrophoneAuthorization::restricted;
    options.accessibilityTrusted = false;
    makeCoordinator(options);
    EXPECT_EQ(coordinator->published().microphonePermissionStatus.get(), MicrophonePermissionStatus::restricted);
    EXPECT_EQ(coordinator->published().accessibilityPermissionStatus.get(), AccessibilityPermissionStatus::denied);
}

TEST(SessionPermissionStatus, AnAuthorizationOutsideTheKnownFourIsDenied) {
    EXPECT_EQ(sessionMicrophonePermissionStatus(platform::MicrophoneAuthorization::notDetermined),
              MicrophonePermissionStatus::notDetermined);
    EXPECT_EQ(sessionMicrophonePermissionStatus(platform::MicrophoneAuthorization::authorized),
              MicrophonePermissionStatus::authorized);
    // An enum value cast from outside the named authorizations maps to denied.
    EXPECT_EQ(sessionMicrophonePermissionStatus(static_cast<platform::MicrophoneAuthorization>(17)),
              MicrophonePermissionStatus::denied);
}

TEST_F(DictationSessionCoordinatorConstructionTest, TheTimingBuildNumberIsReadOnceAtConstruction) {
    desktop.process().setInfoValue("CFBundleVersion", platform::PropertyValue("2207"));
    makeCoordinator();
    // The bundle version changes after construction, but the value read at construction is the one
    // that stays.
    desktop.process().setInfoValue("CFBundleVersion", platform::PropertyValue("2208"));
    EXPECT_EQ(coordinator->handlers().delivery.injectionTimingClientBuild(), "2207") << "kept for the whole run";
}

TEST_F(DictationSessionCoordinatorConstructionTest, TheInitializationIsLoggedAndAppendedToTheLaunchTrace) {
    makeCoordinator();
    ASSERT_EQ(launchTraceLines.size(), 1u);
    EXPECT_TRUE(launchTraceLines[0].starts_with(
        "coordinator_init pid=" + std::to_string(desktop.process().processId()) + " coord_id="));
    EXPECT_NE(launchTraceLines[0].find(" bundle_path=" + desktop.process().bundlePath().string()), std::string::npos);
    EXPECT_EQ(desktop.log().count("coordinator_init"), 1u);
}

TEST_F(DictationSessionCoordinatorConstructionTest, JournalEventsThatWaitedBecomeTraceEventsAndTheLossIsReportedOnce) {
    // 261 records, one per simulated second, exceed the journal's pending limit of 256, so 261 -
    // 256 = 5 are counted as dropped at startup.
    for (int i = 0; i < 261; ++i) {
        time.advance(1s);
        supportJournal().record("support_auth", {{"support_action", "baseline"}});
    }
    ASSERT_EQ(supportJournal().pendingCount(), 256u);
    ASSERT_EQ(supportJournal().startupDroppedCount(), 5);
    makeCoordinator();
    // Construction drains both the pending events and the dropped count into the trace.
    EXPECT_EQ(supportJournal().pendingCount(), 0u);
    EXPECT_EQ(supportJournal().startupDroppedCount(), 0);
    const auto events = traceEvents();
    const auto dropped = std::find_if(events.begin(), events.end(), [](const DictationSessionTraceEvent& event) {
        return event.metadata && event.metadata->contains("support_dropped");
    });
    ASSERT_NE(dropped, events.end());
    EXPECT_EQ(dropped->metadata->at("support_dropped"), "5");
    EXPECT_EQ(dropped->metadata->at("support_action"), "dropped");
    EXPECT_FALSE(dropped->sessionID);
    EXPECT_EQ(dropped->state, "uninitialized") << "replayed before the coordinator left its first state";
    // The replayed events precede the first transition, in their order.
    const auto replayed = std::count_if(events.begin(), dropped, [](const DictationSessionTraceEvent& event) {
        return event.metadata && event.metadata->contains("support_action");
    });
    EXPECT_GT(replayed, 0);
    // The loss report is followed directly by the first transition, into idle.
    EXPECT_EQ(std::next(dropped)->event, "state_transition");
    EXPECT_EQ(std::next(dropped)->state, "idle");
}

TEST_F(DictationSessionCoordinatorConstructionTest, AJournalEventAfterConstructionIsTracedWithTheCurrentState) {
    makeCoordinator();
    supportJournal().record("support_auth", {{"support_action", "baseline"}});
    const auto events = traceEvents();
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(events.back().metadata);
    EXPECT_EQ(events.back().metadata->at("support_action"), "baseline");
    // A journal event recorded after construction takes the coordinator's current state, idle.
    EXPECT_EQ(events.back().state, "idle");
}

TEST_F(DictationSessionCoordinatorConstructionTest, TracesArePublishedAQuarterSecondAfterTheFirstOfABurst) {
    makeCoordinator();
    int publications = 0;
    auto subscription =
        coordinator->handlers().context.traceEntry().traceEvents().onDidChange([&](const auto&) { ++publications; });
    // The events recorded during construction are published together, once, within 300 ms.
    time.advance(300ms);
    ASSERT_EQ(publications, 1) << "the construction's own events";
    // Ten events 10 ms apart: the first at 300 ms and the last at 390 ms, leaving the clock at 400
    // ms with no new publication yet.
    for (int i = 0; i < 10; ++i) {
        coordinator->handlers().context.recordTrace("hotkey_pressed", std::nullopt, std::nullopt, "");
        time.advance(10ms);
    }
    EXPECT_EQ(publications, 1);
    // At 550 ms, which is 250 ms after the burst's first event, a single publication carries the
    // whole burst.
    time.advance(150ms);
    EXPECT_EQ(publications, 2);
    EXPECT_EQ(coordinator->handlers().context.traceEntry().traceEvents().get().size(), traceEvents().size());
}

TEST_F(DictationSessionCoordinatorConstructionTest, EventsOfTheActiveSessionCarryItsTextFields) {
    makeCoordinator();
    const platform::Uuid other = *platform::Uuid::parse("0f0e0d0c-0b0a-4908-8706-050403020100");
    // An event for a session other than the live one gets no session text fields.
    coordinator->handlers().context.recordTrace("capture_started", other, std::nullopt, "");
    EXPECT_FALSE(traceEvents().back().metadata && traceEvents().back().metadata->contains("support_editing_mode"));
    coordinator->transition(DictationSessionEvent::sessionStarted());
    const auto session = coordinator->liveSessionID();
    ASSERT_TRUE(session);
    // The state argument is written to the trace as given, finalizing, even though the coordinator
    // is recording.
    coordinator->handlers().context.recordTrace("capture_started", session, DictationSessionState::finalizing(), "",
                                                DiagnosticFields{{"support_editing_mode", "minimal"}},
                                                HotkeyDiagnosticDetail{});
    const auto last = traceEvents().back();
    ASSERT_TRUE(last.metadata);
    EXPECT_EQ(last.metadata->at("support_editing_mode"), "minimal")
        << "the caller's value wins over the session's light";
    EXPECT_TRUE(last.metadata->contains("support_quote_style"));
    EXPECT_TRUE(last.metadata->contains("support_failure"));
    EXPECT_EQ(last.state, "finalizing");
}

} // namespace
} // namespace orvane
