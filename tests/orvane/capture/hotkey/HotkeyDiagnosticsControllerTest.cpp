/*
 * Exercises the hotkey diagnostics controller's capture and its timeline. beginCapture and
 * finishCapture bracket a capture, and each one tells onCaptureStateChanged once. Between them,
 * monitor, coordinator and system observations are appended as timeline events, stamped with
 * milliseconds since the uptime read at beginCapture. Outside a capture, and once it is ready,
 * observations change nothing. The tests pin the bounds on elapsed time, key codes, the dropped
 * count and the timeline's capacity, with its eviction order. They also cover bundle ID sanitizing
 * and the timeline event's JSON encoding and decoding. The fixture's clock reads a mutable field,
 * so a test moves time by assigning `uptime`.
 */
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using Preset = GlobalHotkeyShortcutPreset;
using MonitorEvent = HotkeyMonitorDiagnosticEvent;
using PhaseKind = HotkeyDiagnosticsController::PhaseKind;

// Defaults to a global modifier-flags change on the right Option key (key code 61) being pressed;
// each test overrides only the field it probes.
MonitorEvent controllerObservation(double uptime, std::string shortcut = "rightOption",
                                   MonitorEvent::Transition transition = MonitorEvent::Transition::pressed) {
    MonitorEvent event;
    event.uptime = uptime;
    event.source = MonitorEvent::Source::global;
    event.code = MonitorEvent::Code::modifierFlagsChanged;
    event.shortcut = std::move(shortcut);
    event.keyCode = 61;
    event.transition = transition;
    return event;
}

class HotkeyDiagnosticsControllerTest : public ::testing::Test {
protected:
    // Records every capture state change in order, so a test can see that begin and finish each
    // report exactly once.
    HotkeyDiagnosticsControllerTest() {
        controller.onCaptureStateChanged = [this](bool active) { stateChanges.push_back(active); };
    }

    // The capture's zero point is the fixture's `uptime` at this call, 1000.0 unless a test has
    // moved it.
    void begin(Preset shortcut = Preset::rightOption) {
        HotkeyDiagnosticsController::CaptureMetadata metadata;
        metadata.shortcut = shortcut;
        controller.beginCapture(metadata);
    }

    // Fills the timeline to its bound with pressed observations, the ignored modifier change at `ignoredAt` if any.
    void fillTimeline(std::optional<std::size_t> ignoredAt) {
        // Uptimes step by one millisecond from 1000.0, so the i-th event has elapsedMS i and the
        // timeline ends exactly at capacity.
        for (std::size_t i = 0; i < HotkeyDiagnosticsController::kTimelineCapacity; ++i)
            controller.ingestMonitorEvent(controllerObservation(1000.0 + 0.001 * static_cast<double>(i), "rightOption",
                                                                ignoredAt == i ? MonitorEvent::Transition::ignored
                                                                               : MonitorEvent::Transition::pressed));
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    // Read on every clock call: assigning it between steps moves the controller's time.
    double uptime = 1000.0;
    HotkeyDiagnosticsController controller{
        {desktop.keyboard(), desktop.application(), desktop.workspace(), [this] { return uptime; }}};
    std::vector<bool> stateChanges;
};

TEST_F(HotkeyDiagnosticsControllerTest, ObservationsOutsideACaptureChangeNothing) {
    MonitorEvent lost = controllerObservation(1000.5);
    // Upstream losses reported outside a capture are not counted either; the dropped count stays
    // 0.
    lost.droppedBefore = 7;
    controller.ingestMonitorEvent(lost);
    controller.recordCoordinatorEvent(GlobalHotkeyEvent::pressed(1000.5), "idle");
    controller.recordSystemEvent("hotkey_pressed", "idle", std::nullopt, std::nullopt);
    // Finishing without a capture sends no state change.
    controller.finishCapture();
    EXPECT_TRUE(controller.events->empty());
    EXPECT_EQ(*controller.droppedEventCount, 0);
    EXPECT_TRUE(stateChanges.empty());

    begin();
    controller.finishCapture();
    // After finishing, the timeline holds only the finish event. The later ingest adds nothing
    // because the phase is ready.
    auto count = controller.events->size();
    controller.ingestMonitorEvent(lost);
    EXPECT_EQ(controller.events->size(), count) << "a ready capture records nothing";
    EXPECT_EQ(*controller.droppedEventCount, 0);
}

// Begin at 1000.0 and finish at 1002.5 give elapsedMS (1002.5 − 1000.0) × 1000 = 2500. The second
// finish adds neither an event nor a state change. A size of 1 shows that beginCapture itself
// records no event.
TEST_F(HotkeyDiagnosticsControllerTest, FinishingAppendsTheEndMarksReadyAndTellsTheSessionOnce) {
    begin();
    EXPECT_EQ(stateChanges, (std::vector<bool>{true}));
    uptime = 1002.5;
    controller.finishCapture();
    controller.finishCapture();
    EXPECT_EQ(stateChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(controller.phase->kind, PhaseKind::ready);
    EXPECT_EQ(controller.captureEndedUptime(), 1002.5);
    ASSERT_EQ(controller.events->size(), 1u);
    EXPECT_EQ(controller.events->back().code, "capture_finished");
    EXPECT_EQ(controller.events->back().source, "system");
    EXPECT_EQ(controller.events->back().elapsedMS, 2500);
}

TEST_F(HotkeyDiagnosticsControllerTest, ElapsedTimeKeyCodesAndShortcutAreBounded) {
    begin();
    const std::vector<std::pair<double, std::int64_t>> elapsed = {
        {1000.0 + 130.0, 120000}, {999.0, 0}, {1000.2509, 250}, {1000.0, 0}};
    for (const auto& [at, expected] : elapsed)
        EXPECT_EQ(controller.elapsedMilliseconds(at), expected) << at;

    auto high = controllerObservation(1001.0);
    // Key codes are clamped into 0…255: 300 becomes 255 and −4 becomes 0.
    high.keyCode = 300;
    auto negative = controllerObservation(1001.0);
    negative.keyCode = -4;
    controller.ingestMonitorEvent(high);
    controller.ingestMonitorEvent(negative);
    // The capture's shortcut is rightOption, so this leftOption observation is not recorded.
    controller.ingestMonitorEvent(controllerObservation(1001.0, "leftOption"));
    ASSERT_EQ(controller.events->size(), 2u) << "another shortcut's observation is dropped";
    EXPECT_EQ((*controller.events)[0].keyCode, 255);
    EXPECT_EQ((*controller.events)[1].keyCode, 0);
    EXPECT_EQ((*controller.events)[0].elapsedMS, 1000);
}

TEST_F(HotkeyDiagnosticsControllerTest, UpstreamLossesAddUpToTheirCeiling) {
    begin();
    // 60000 + 50000 = 110000 lost events, which the count holds at its ceiling of 100000.
    for (int lost : {60000, 50000}) {
        auto event = controllerObservation(1001.0);
        event.droppedBefore = lost;
        controller.ingestMonitorEvent(event);
    }
    EXPECT_EQ(*controller.droppedEventCount, 100000);
}

TEST_F(HotkeyDiagnosticsControllerTest, AFullTimelineGivesUpIgnoredModifierChangesFirst) {
    begin();
    // Index 16 is the one ignored transition among 300 pressed ones.
    fillTimeline(16);
    ASSERT_EQ(controller.events->size(), 300u);
    auto seventeenth = (*controller.events)[16];
    // At capacity, the incoming pressed event displaces the ignored change at index 16 rather than
    // the oldest. The size stays 300, one drop is counted, and the new event lands last with
    // elapsedMS (1005.0 − 1000.0) × 1000 = 5000.
    controller.ingestMonitorEvent(controllerObservation(1005.0));
    EXPECT_EQ(controller.events->size(), 300u);
    EXPECT_EQ(*controller.droppedEventCount, 1);
    EXPECT_EQ(std::ranges::count(*controller.events, seventeenth), 0);
    EXPECT_EQ(controller.events->back().elapsedMS, 5000);
}

TEST_F(HotkeyDiagnosticsControllerTest, AFullTimelineWithoutIgnoredChangesRefusesOneAndEvictsTheOldestOtherwise) {
    begin();
    fillTimeline(std::nullopt);
    auto before = *controller.events;
    // With no ignored change to give up, an incoming ignored change is the one dropped, leaving
    // the timeline unchanged.
    controller.ingestMonitorEvent(controllerObservation(1005.0, "rightOption", MonitorEvent::Transition::ignored));
    EXPECT_EQ(*controller.events, before);
    EXPECT_EQ(*controller.droppedEventCount, 1);

    // A pressed event instead evicts the front, so the former second event is now first. The drop
    // count becomes 2.
    controller.ingestMonitorEvent(controllerObservation(1006.0));
    EXPECT_EQ(controller.events->front(), before[1]);
    EXPECT_EQ(*controller.droppedEventCount, 2);

    // A timeline opened by "capture_started" keeps it and gives up the one after it.
    begin();
    // Puts capture_started at the front before the monitor observations fill indexes 1 onward.
    controller.recordSystemEvent("capture_started", "recording", std::nullopt, std::nullopt);
    for (std::size_t i = 1; i < HotkeyDiagnosticsController::kTimelineCapacity; ++i)
        controller.ingestMonitorEvent(controllerObservation(1000.0 + 0.001 * static_cast<double>(i)));
    auto second = (*controller.events)[1];
    auto third = (*controller.events)[2];
    // The overflow removes the event after capture_started (former index 1), so the former index 2
    // moves up beside it.
    controller.ingestMonitorEvent(controllerObservation(1007.0));
    EXPECT_EQ(controller.events->front().code, "capture_started");
    EXPECT_EQ((*controller.events)[1], third);
    EXPECT_NE((*controller.events)[1], second);
}

TEST_F(HotkeyDiagnosticsControllerTest, FrontmostBundleIdentifiersAreSanitized) {
    // Only ASCII letters, digits, dots, hyphens and underscores pass. A space or a non-ASCII
    // letter rejects the whole ID rather than being stripped, an empty ID becomes absent, and 200
    // characters are cut to 128.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"com.example editor", std::nullopt},
        {"com.exämple.editor", std::nullopt},
        {"com.example-editor_2", "com.example-editor_2"},
        {std::string(200, 'a'), std::string(128, 'a')},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(HotkeyDiagnosticsController::sanitizedBundleID(input), expected);

    // The simulated frontmost app supplies the bundle ID that coordinator events capture.
    desktop.launchFrontmost(platform::sim::SimAppSpec{.bundleIdentifier = "com.example.editor", .name = "Editor"});
    begin();
    controller.recordCoordinatorEvent(GlobalHotkeyEvent::cancelRequested(1000.1), "recording");
    // The "thinking" state given here is not stored on the event, while "recording" on the cancel
    // is.
    controller.recordCoordinatorEvent(GlobalHotkeyEvent::pressed(1000.2), "thinking");
    ASSERT_EQ(controller.events->size(), 2u);
    const auto& cancel = (*controller.events)[0];
    EXPECT_EQ(cancel.frontmostBundleID, "com.example.editor");
    EXPECT_EQ(cancel.code, "coordinator_cancel_requested");
    EXPECT_EQ(cancel.transition, "cancel_requested");
    EXPECT_EQ(cancel.coordinatorState, "recording");
    EXPECT_EQ((*controller.events)[1].coordinatorState, std::nullopt);
}

TEST_F(HotkeyDiagnosticsControllerTest, SystemEventsCarryTheLowerCaseSessionAndDetail) {
    begin();
    // The session ID is stored lowercased.
    controller.recordSystemEvent("begin_session_blocked", "idle", "0F1E2D3C-AAAA-BBBB-CCCC-0123456789AB",
                                 HotkeyDiagnosticDetail::blockedMicrophonePermission);
    // A system event code outside the recorded set adds nothing.
    controller.recordSystemEvent("not_a_forwarded_event", "idle", std::nullopt, std::nullopt);
    ASSERT_EQ(controller.events->size(), 1u);
    EXPECT_EQ(controller.events->front().sessionID, "0f1e2d3c-aaaa-bbbb-cccc-0123456789ab");
    EXPECT_EQ(controller.events->front().detail, HotkeyDiagnosticDetail::blockedMicrophonePermission);
}

TEST_F(HotkeyDiagnosticsControllerTest, FnObservationsAreKeptOnlyForFnModifierEvents) {
    // The capture uses the fn shortcut so that fn observations match it.
    begin(Preset::fn);
    FnDiagnosticObservation fn{true, true, true, true, true, true, 3};
    auto modifier = controllerObservation(1001.0, "fn");
    modifier.fnObservation = fn;
    auto carbon = modifier;
    // The same event from the carbon source keeps its place in the timeline but loses the fn
    // observation.
    carbon.source = MonitorEvent::Source::carbon;
    controller.ingestMonitorEvent(modifier);
    controller.ingestMonitorEvent(carbon);
    ASSERT_EQ(controller.events->size(), 2u);
    EXPECT_EQ((*controller.events)[0].fnObservation, fn);
    EXPECT_EQ((*controller.events)[1].fnObservation, std::nullopt);
}

TEST(HotkeyDiagnosticTimelineEvent, JsonLeavesOutAbsentValuesAndRoundTrips) {
    HotkeyDiagnosticTimelineEvent event;
    event.elapsedMS = 12;
    event.source = "system";
    event.code = "begin_session_blocked";
    event.shortcut = "fn";
    event.appActive = true;
    event.detail = HotkeyDiagnosticDetail::blockedHotkeyRegistration;
    event.fnObservation = FnDiagnosticObservation{std::nullopt, std::nullopt, false, true, false, true, 9};
    auto json = hotkeyDiagnosticTimelineEventJson(event);
    // The six required keys plus detail and the fn observation make 8. Absent optionals such as
    // key_code are left out, and secure_input_enabled is written even though it was not set here.
    EXPECT_EQ(json.size(), 8u);
    EXPECT_EQ(json.at("detail"), "blocked_hotkey_registration");
    EXPECT_FALSE(json.contains("key_code"));
    EXPECT_EQ(decodeHotkeyDiagnosticTimelineEvent(json), event);

    auto unknownDetail = json;
    // Detail names are matched exactly, so a differently cased name fails to decode.
    unknownDetail["detail"] = "Blocked_Hotkey_Registration";
    EXPECT_FALSE(decodeHotkeyDiagnosticTimelineEvent(unknownDetail));
    for (const char* required : {"elapsed_ms", "source", "code", "shortcut", "secure_input_enabled", "app_active"}) {
        auto missing = json;
        missing.erase(required);
        auto failed = decodeHotkeyDiagnosticTimelineEvent(missing);
        ASSERT_FALSE(failed) << required;
        // Each failure's error message names the missing key.
        EXPECT_NE(failed.error().message().find(required), std::string::npos);
    }
    auto wrongType = json;
    // Type mismatches fail as well: a key code given as a string is not accepted.
    wrongType["key_code"] = "61";
    EXPECT_FALSE(decodeHotkeyDiagnosticTimelineEvent(wrongType));
}

} // namespace
} // namespace orvane
