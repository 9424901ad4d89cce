#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/records/TextOptionStores.h"
#include "orvane/session/rules/DictationStartGates.h"
#include "orvane/session/rules/SecureDictationPreflight.h"
#include "platform/sim/SimAXFixtures.h"
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

struct GatesTestAccess {
    static bool admit(DictationSessionCoordinator& c, const std::optional<platform::Uuid>& sessionID,
                      std::string_view source) {
        return c.handlers().gates.admitDictationStart(sessionID, source);
    }
    static PendingSessionStart capture(DictationSessionCoordinator& c, platform::Uuid sessionID,
                                       concurrency::WallInstant pressDate) {
        return c.handlers().gates.capturePendingSessionStart(sessionID, pressDate);
    }
    static void refuse(DictationSessionCoordinator& c, const PendingSessionStart& pending,
                       const CapturedFocusBlock& reason) {
        c.handlers().gates.refusePreRecordStart(pending, reason);
    }
    static std::optional<platform::Uuid>& captureBoundSessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().capture.sessionID;
    }
    static ReadyResultHandOff& pendingHistoryPayload(DictationSessionCoordinator& c) {
        return c.handlers().results.readyResults();
    }
};

namespace {

using GatesAccess = GatesTestAccess;

using namespace std::chrono_literals;
using testsupport::SessionCoordinatorOptions;
using GatesPhase = DictationProgressPhase;

constexpr std::string_view kGatesMemoryRefusal = "Tavrin приостановил новые диктовки из-за памяти.";
constexpr std::string_view kGatesMemoryPause = "Новые диктовки временно приостановлены из-за памяти.";

platform::Uuid gatesSessionID() {
    static std::uint8_t next = 0;
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = ++next;
    return platform::Uuid::fromRandomBytes(bytes);
}

// A password manager whose search field, an ordinary text field, has the focus.
void gatesFocusPasswordManagerSearch(platform::sim::SimDesktop& desktop) {
    auto host = platform::sim::fixtures::passwordManager(desktop);
    auto& search = host.window.addChild("AXTextField");
    search.makeText();
    search.focus();
}

SessionCoordinatorOptions gatesMemoryClosed() {
    SessionCoordinatorOptions options;
    options.memoryAdmissionOpen = false;
    options.memoryAdmissionBlockReason = MemoryAdmissionBlockReason::localHard;
    return options;
}

class DictationSessionCoordinatorGatesTest : public testsupport::SessionCoordinatorFixture {
protected:
    DictationSessionCoordinator& makeGatesCoordinator(SessionCoordinatorOptions options = {}) {
        options.onMemoryHotkeyRefusal = [this] { ++memoryHotkeyRefusals; };
        auto& made = makeCoordinator(std::move(options));
        time.runUntilIdle();
        return made;
    }
    DictationSessionPublishedState& status() { return coordinator->published(); }

    int memoryHotkeyRefusals = 0;
};

TEST_F(DictationSessionCoordinatorGatesTest, AMemoryRefusedPressShowsTheErrorAsksTheShellAndFallsBackToThePause) {
    auto& gates = makeGatesCoordinator(gatesMemoryClosed());

    EXPECT_FALSE(GatesAccess::admit(gates, std::nullopt, "hotkey_press"));

    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::memoryPaused);
    EXPECT_EQ(status().lastErrorMessage.get(), std::string(kGatesMemoryRefusal));
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::error);
    EXPECT_EQ(memoryHotkeyRefusals, 1);
    const auto trace = lastTraceEvent("memory_admission_blocked");
    ASSERT_TRUE(trace);
    EXPECT_FALSE(trace->sessionID);
    // The trace keeps the allow-listed words of the details: the reason and the capture's memory.
    EXPECT_TRUE(trace->details.starts_with("admission_reason=local_hard capture_ring_capacity_bytes="))
        << trace->details;
    EXPECT_EQ(gates.published().state.get(), DictationSessionState::idle());

    // After 7.8 s the reset runs; memory is still closed, so the standing pause replaces the refusal.
    time.advance(7'799ms);
    EXPECT_EQ(status().lastErrorMessage.get(), std::string(kGatesMemoryRefusal));
    time.advance(1ms);
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::error);
    EXPECT_EQ(status().lastErrorMessage.get(), std::string(kGatesMemoryPause));
}

TEST_F(DictationSessionCoordinatorGatesTest, AMemoryRefusalOverTheManualPasteHudLeavesTheHudAndTheShellAlone) {
    auto& gates = makeGatesCoordinator(gatesMemoryClosed());
    status().progressPhase = GatesPhase::manualPaste;

    EXPECT_FALSE(GatesAccess::admit(gates, std::nullopt, "hotkey_press"));

    EXPECT_EQ(status().progressPhase.get(), GatesPhase::manualPaste);
    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::memoryPaused);
    EXPECT_TRUE(lastTraceEvent("memory_admission_blocked"));
    EXPECT_EQ(memoryHotkeyRefusals, 0);
    time.advance(10s);
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::manualPaste) << "no reset was scheduled";
}

TEST_F(DictationSessionCoordinatorGatesTest, OnlyTheHotkeyPressBringsTheWindowForwardOnAMemoryRefusal) {
    auto& gates = makeGatesCoordinator(gatesMemoryClosed());
    const auto session = gatesSessionID();
    for (const auto* source : {"begin_session_direct", "queued_restart", "begin_session_queued"}) {
        EXPECT_FALSE(GatesAccess::admit(gates, session, source));
        EXPECT_EQ(status().progressPhase.get(), GatesPhase::error) << source;
        const auto trace = lastTraceEvent("memory_admission_blocked");
        ASSERT_TRUE(trace);
        EXPECT_EQ(trace->sessionID, session.upperString()) << source;
    }
    EXPECT_EQ(memoryHotkeyRefusals, 0);
}

TEST_F(DictationSessionCoordinatorGatesTest, DiskAdmissionWarnsWithoutTouchingTheErrorKindOrRefusesWithItsReason) {
    auto& gates = makeGatesCoordinator();
    status().lastErrorKind = DictationErrorKind::transcriptionUnavailable;

    liveOptions().captureDiskAdmission = CaptureDiskAdmission::warning(1'000'000'000);
    EXPECT_TRUE(GatesAccess::admit(gates, std::nullopt, "hotkey_press"));
    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::transcriptionUnavailable);
    EXPECT_EQ(status().lastErrorMessage.get(), std::string(DictationStartGates::kDiskWarningMessage));
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::idle);
    EXPECT_TRUE(lastTraceEvent("capture_disk_warning"));

    liveOptions().captureDiskAdmission = CaptureDiskAdmission::blocked(1'000);
    EXPECT_FALSE(GatesAccess::admit(gates, std::nullopt, "hotkey_press"));
    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::captureDiskUnavailable);
    EXPECT_EQ(status().lastErrorMessage.get(), std::string(DictationStartGates::kDiskBlockedMessage));
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::error);
    EXPECT_TRUE(lastTraceEvent("capture_disk_admission_blocked"));

    // The refusal shows for 7.8 s, then the HUD rests again; the error stays named until something replaces it.
    time.advance(7'800ms);
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::idle);
    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::captureDiskUnavailable);
}

TEST_F(DictationSessionCoordinatorGatesTest, HistoryClearingRefusesBeforeEveryOtherGate) {
    auto options = gatesMemoryClosed();
    options.captureDiskAdmission = CaptureDiskAdmission::unavailable();
    auto& gates = makeGatesCoordinator(std::move(options));
    ASSERT_TRUE(gates.mountHistory(testsupport::accessTokenWithSubject("3F2504E0-4F89-41D3-9A0C-0305E82C33A7")));
    time.runUntilIdle();
    const auto lease = historyStore().currentWriteLease();
    ASSERT_TRUE(lease);
    const auto session = gatesSessionID();

    // The press arrives while the clear runs.
    auto clearing = concurrency::spawn(time.main(), gates.clearHistory(*lease));
    std::optional<bool> admitted;
    time.main().post([&] {
        EXPECT_TRUE(gates.handlers().results.isHistoryClearInProgress());
        admitted = GatesAccess::admit(gates, session, "press_during_history_clear");
    });
    time.runUntilIdle();
    ASSERT_TRUE(clearing.isDone());
    EXPECT_EQ(admitted, false);

    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::readyResultStorageUnavailable);
    EXPECT_EQ(status().lastErrorMessage.get(),
              std::string("Подождите завершения очистки истории и повторите диктовку."));
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::error);
    const auto trace = lastTraceEvent("history_clear_capture_blocked");
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->sessionID, session.upperString());
    EXPECT_FALSE(lastTraceEvent("memory_admission_blocked"));
    EXPECT_EQ(status().state.get(), DictationSessionState::idle()) << "a gate never changes the session state";
}

TEST_F(DictationSessionCoordinatorGatesTest, AFinishedDictationWithoutAnAccountHoldsTheNextStartBack) {
    auto& gates = makeGatesCoordinator();
    PendingHistoryPayload payload;
    payload.requestID = gatesSessionID();
    payload.transcript = "привет";
    GatesAccess::pendingHistoryPayload(gates).hold(payload);

    EXPECT_FALSE(GatesAccess::admit(gates, std::nullopt, "hotkey_press"));

    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::readyResultStorageUnavailable);
    EXPECT_EQ(status().lastErrorMessage.get(), std::string(DictationStartGates::kPendingResultUnsavedMessage));
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::error);
    // The event's name is outside the telemetry allow-list, so the trace keeps it under the generic name.
    EXPECT_EQ(traceEventNames().back(), "operational_event");
    EXPECT_TRUE(GatesAccess::pendingHistoryPayload(gates).pending()) << "the refusal keeps the result";
}

TEST_F(DictationSessionCoordinatorGatesTest, AFinishedDictationHistoryTakesAtTheGateNoLongerHoldsTheStartBack) {
    auto& gates = makeGatesCoordinator();
    PendingHistoryPayload payload;
    payload.requestID = gatesSessionID();
    payload.historyNamespace = HistoryAccountNamespace::fromDirectoryName(std::string(64, 'b'));
    payload.transcript = "привет";
    GatesAccess::pendingHistoryPayload(gates).hold(payload);

    EXPECT_TRUE(GatesAccess::admit(gates, std::nullopt, "hotkey_press"));

    EXPECT_FALSE(GatesAccess::pendingHistoryPayload(gates).pending());
    EXPECT_FALSE(status().lastErrorKind.get());
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::idle);
}

TEST_F(DictationSessionCoordinatorGatesTest, TheReadyBarNeedsAShortcutTheMicrophoneARunningMonitorAndMemory) {
    struct Case {
        const char* name;
        std::function<void(DictationSessionCoordinator&, testsupport::SessionCoordinatorOptions&)> change;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"everything in place", [](auto&, auto&) {}, true},
        {"no shortcut chosen",
         [](DictationSessionCoordinator& c, auto&) {
             c.published().selectedHotkeyPreset = GlobalHotkeyShortcutPreset::noHotkey;
         },
         false},
        {"custom shortcut without a stored key",
         [](DictationSessionCoordinator& c, auto&) {
             c.published().selectedHotkeyPreset = GlobalHotkeyShortcutPreset::custom;
         },
         false},
        {"microphone not authorized",
         [](DictationSessionCoordinator& c, auto&) {
             c.published().microphonePermissionStatus = MicrophonePermissionStatus::denied;
         },
         false},
        {"monitor not started",
         [](DictationSessionCoordinator& c, auto&) { c.setHotkeyActivationAllowed(false, "gates_test"); }, false},
        {"registration failed",
         [this](DictationSessionCoordinator& c, auto&) {
             // A shortcut that needs a registration, which fails.
             c.published().selectedHotkeyPreset = GlobalHotkeyShortcutPreset::controlOptionSpace;
             desktop.globalHotKeys().failAllRegistrations(-9878);
             c.refreshHotkeyMonitor("manual");
             EXPECT_TRUE(c.handlers().hotkeys.hasRegistrationFailed());
         },
         false},
        {"memory admission closed",
         [](auto&, testsupport::SessionCoordinatorOptions& o) { o.memoryAdmissionOpen = false; }, false},
    };
    auto& gates = makeGatesCoordinator();
    for (const auto& c : cases) {
        gates.published().selectedHotkeyPreset = GlobalHotkeyShortcutPreset::rightOption;
        gates.published().microphonePermissionStatus = MicrophonePermissionStatus::authorized;
        desktop.globalHotKeys().failAllRegistrations(0);
        gates.setHotkeyActivationAllowed(true, "gates_test");
        gates.refreshHotkeyMonitor("manual");
        ASSERT_TRUE(gates.isHotkeyMonitorStarted()) << c.name;
        liveOptions().memoryAdmissionOpen = true;
        c.change(gates, liveOptions());
        EXPECT_EQ(gates.hasUsableHotkey(), c.usable) << c.name;
    }
}

TEST_F(DictationSessionCoordinatorGatesTest, AnOpenStartLeavesEverythingAsItWas) {
    auto& gates = makeGatesCoordinator();
    const auto eventsBefore = traceEvents().size();
    EXPECT_TRUE(GatesAccess::admit(gates, std::nullopt, "hotkey_press"));
    EXPECT_EQ(traceEvents().size(), eventsBefore);
    EXPECT_FALSE(status().lastErrorKind.get());
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::idle);
}

TEST_F(DictationSessionCoordinatorGatesTest, ClosingAdmissionPausesAnIdleCoordinatorUntilItOpensAgain) {
    auto& gates = makeGatesCoordinator();
    liveOptions().memoryAdmissionOpen = false;
    gates.reevaluateMemoryAdmission(MemorySafetyDiagnosticAction::measuredHard, 900ULL << 20, 950ULL << 20,
                                    1024ULL << 20);
    EXPECT_FALSE(status().memoryAdmissionOpen.get());
    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::memoryPaused);
    EXPECT_EQ(status().lastErrorMessage.get(), std::string(kGatesMemoryPause));
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::error);
    time.advance(60s);
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::error) << "the pause shows until admission opens";

    liveOptions().memoryAdmissionOpen = true;
    gates.reevaluateMemoryAdmission(MemorySafetyDiagnosticAction::measuredRecovery, 400ULL << 20, 950ULL << 20,
                                    1024ULL << 20);
    EXPECT_TRUE(status().memoryAdmissionOpen.get());
    EXPECT_FALSE(status().lastErrorKind.get());
    EXPECT_FALSE(status().lastErrorMessage.get());
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::idle);
}

TEST_F(DictationSessionCoordinatorGatesTest, ClosingAdmissionDuringARecordingLeavesTheSessionAlone) {
    auto& gates = makeGatesCoordinator();
    gates.transition(DictationSessionEvent::sessionStarted());
    ASSERT_EQ(status().progressPhase.get(), GatesPhase::recording);

    liveOptions().memoryAdmissionOpen = false;
    gates.reevaluateMemoryAdmission(MemorySafetyDiagnosticAction::measuredHard, std::nullopt, std::nullopt, 1ULL << 30);

    EXPECT_FALSE(status().memoryAdmissionOpen.get());
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::recording);
    EXPECT_FALSE(status().lastErrorKind.get());
}

TEST_F(DictationSessionCoordinatorGatesTest, OpeningAdmissionLeavesAnotherErrorInPlace) {
    auto& gates = makeGatesCoordinator(gatesMemoryClosed());
    gates.reevaluateMemoryAdmission(MemorySafetyDiagnosticAction::measuredHard, std::nullopt, std::nullopt, 1ULL << 30);
    status().lastErrorKind = DictationErrorKind::captureDiskUnavailable;

    liveOptions().memoryAdmissionOpen = true;
    gates.reevaluateMemoryAdmission(MemorySafetyDiagnosticAction::measuredRecovery, std::nullopt, std::nullopt,
                                    1ULL << 30);

    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::captureDiskUnavailable);
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::error);
}

TEST_F(DictationSessionCoordinatorGatesTest, EveryMemoryEventIsTracedWithTheHoldingsAndThePeriodicOneWithItsExtras) {
    TavrinIdleActivityCounters counters;
    counters.add(TavrinIdleActivityCounters::Counter::authPublications, 3);
    testsupport::SessionCoordinatorOptions options;
    options.idleActivityCounters = &counters;
    options.processMemoryBreakdown = [] { return std::string("internal_mib=12 vm_sample_valid=true"); };
    auto& gates = makeGatesCoordinator(std::move(options));

    gates.reevaluateMemoryAdmission(MemorySafetyDiagnosticAction::helperBound, std::nullopt, std::nullopt,
                                    1536ULL << 20);
    auto trace = lastTraceEvent("memory_safety_event");
    ASSERT_TRUE(trace);
    EXPECT_FALSE(trace->sessionID);
    EXPECT_TRUE(trace->details.starts_with("memory_action=helper_bound hard_mib=1536 history_index_count=0 "
                                           "ready_hold_count=0 ready_hold_audio_bytes=0 ready_pending_count=0 "
                                           "ready_pending_audio_bytes=0 capture_ring_capacity_bytes="))
        << trace->details;
    EXPECT_TRUE(trace->details.ends_with(" undo_samples_bytes=0")) << trace->details;

    gates.reevaluateMemoryAdmission(MemorySafetyDiagnosticAction::periodicSample, (700ULL << 20) + 5,
                                    (800ULL << 20) + 9, 1536ULL << 20);
    trace = lastTraceEvent("memory_safety_event");
    ASSERT_TRUE(trace);
    EXPECT_NE(trace->details.find(" footprint_mib=700 peak_mib=800 capture_ring_capacity_bytes="), std::string::npos)
        << trace->details;
    EXPECT_NE(trace->details.find(" undo_samples_bytes=0 auth_publications=3 auth_token_reads=0"), std::string::npos)
        << trace->details;
    EXPECT_NE(trace->details.find(" keychain_ops_max_us=0 internal_mib=12"), std::string::npos) << trace->details;
}

TEST_F(DictationSessionCoordinatorGatesTest, DismissingTheManualPasteHudRestsOrShowsThePause) {
    auto& gates = makeGatesCoordinator();
    status().progressPhase = GatesPhase::error;
    gates.dismissManualPaste();
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::error) << "nothing happens outside the manual-paste phase";

    status().progressPhase = GatesPhase::manualPaste;
    gates.dismissManualPaste();
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::idle);

    liveOptions().memoryAdmissionOpen = false;
    status().progressPhase = GatesPhase::manualPaste;
    gates.dismissManualPaste();
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::error);
    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::memoryPaused);
    EXPECT_EQ(status().lastErrorMessage.get(), std::string(kGatesMemoryPause));
}

TEST_F(DictationSessionCoordinatorGatesTest, HoldDurationIsWholeMillisecondsAndNeverNegative) {
    struct Case {
        double press;
        double now;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {100.0, 100.4509, 450}, {100.0, 100.0, 0}, {100.5, 100.0, 0}, {0.0, 0.0009, 0}, {10.0, 12.0, 2000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PressHandler::holdMilliseconds(c.press, c.now), c.expected) << c.press << " " << c.now;
    }
}

TEST_F(DictationSessionCoordinatorGatesTest, TheFocusCaptureFreezesTargetVerdictAndTextOptions) {
    auto& gates = makeGatesCoordinator();
    auto editor = platform::sim::fixtures::nativeTextEditor(desktop);
    static_cast<void>(
        TextProcessingModeStore::save(TextProcessingMode::repairOnly, defaults(), desktop.notificationCenter()));
    const auto session = gatesSessionID();
    const auto pressDate = time.wallNow();

    const auto pending = GatesAccess::capture(gates, session, pressDate);

    EXPECT_EQ(pending.sessionID, session);
    EXPECT_EQ(pending.hotkeyPressDate, pressDate);
    ASSERT_TRUE(pending.capturedFocusTarget);
    EXPECT_EQ(pending.capturedFocusTarget->processIdentifier, editor.app.pid);
    EXPECT_EQ(pending.capturedFocusTargetDescription, pending.capturedFocusTarget->logSummary());
    EXPECT_FALSE(pending.preRecordBlockReason);
    EXPECT_FALSE(pending.routeDeliveryToManualPasteHUD);
    EXPECT_EQ(pending.textProcessingMode, TextProcessingMode::repairOnly);
    // The captured field is warmed at once; the token travels with the pending start.
    EXPECT_EQ(warmStimulusCalls(),
              (std::vector<WarmStimulusCall>{{editor.app.pid, editor.app.bundleIdentifier, false}}));
    EXPECT_EQ(pending.warmStimulusToken, (WarmStimulusToken{1, editor.app.pid, "fired"}));
    EXPECT_EQ(status().capturedFocusTargetDescription.get(), "No focus target captured yet.")
        << "the capture changes nothing on the coordinator";
}

TEST_F(DictationSessionCoordinatorGatesTest, TheFocusCaptureRefusesSecureTargetsAndHoldsOwnWindowsForManualPaste) {
    auto& gates = makeGatesCoordinator();

    platform::sim::fixtures::browserSecureField(desktop);
    auto pending = GatesAccess::capture(gates, gatesSessionID(), time.wallNow());
    EXPECT_EQ(pending.preRecordBlockReason, SecureDictationPreflight::secureTextField());
    EXPECT_FALSE(pending.selectionProbeTask);

    platform::sim::fixtures::passwordManager(desktop);
    pending = GatesAccess::capture(gates, gatesSessionID(), time.wallNow());
    EXPECT_EQ(pending.preRecordBlockReason, SecureDictationPreflight::secureTextField())
        << "the field test comes first";

    gatesFocusPasswordManagerSearch(desktop);
    pending = GatesAccess::capture(gates, gatesSessionID(), time.wallNow());
    EXPECT_EQ(pending.preRecordBlockReason, SecureDictationPreflight::secureApplication("com.1password.1password"));
    EXPECT_FALSE(pending.selectionProbeTask);

    desktop.workspace().bringToFront(desktop.ownPid());
    pending = GatesAccess::capture(gates, gatesSessionID(), time.wallNow());
    EXPECT_FALSE(pending.preRecordBlockReason);
    EXPECT_TRUE(pending.routeDeliveryToManualPasteHUD);
    EXPECT_FALSE(pending.selectionProbeTask);
    EXPECT_FALSE(pending.warmStimulusToken);
    EXPECT_TRUE(warmStimulusCalls().empty()) << "no refused or own target is warmed";
}

TEST_F(DictationSessionCoordinatorGatesTest, ARefusalAtASecureTargetReportsItselfOnAnIdleCoordinator) {
    auto& gates = makeGatesCoordinator();
    platform::sim::fixtures::browserSecureField(desktop);
    const auto pending = GatesAccess::capture(gates, gatesSessionID(), time.wallNow());
    ASSERT_TRUE(pending.preRecordBlockReason);
    status().transcript = std::string("old words");

    GatesAccess::refuse(gates, pending, *pending.preRecordBlockReason);

    EXPECT_EQ(status().lastHotkeyDebugMessage.get(), "Secure field - dictation disabled.");
    EXPECT_EQ(status().lastErrorMessage.get(), std::string("Secure field - dictation disabled."));
    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::secureInputRefused);
    EXPECT_EQ(status().capturedFocusTargetDescription.get(), pending.capturedFocusTargetDescription);
    EXPECT_EQ(status().lastTranscriptionDebugMessage.get(),
              "Recording was not started because the focused target is secure.");
    EXPECT_EQ(status().lastInjectionResultDescription.get(), "Dictation was not started.");
    EXPECT_EQ(status().transcript.get(), "");
    EXPECT_EQ(status().progressPhase.get(), GatesPhase::idle) << "the refusal neither shows an error phase nor resets";
    const auto trace = lastTraceEvent("secure_field_pre_record_blocked");
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->sessionID, pending.sessionID.upperString());
    ASSERT_TRUE(trace->metadata);
    EXPECT_EQ(trace->metadata->at("support_failure"), "secure_text_field");
    ASSERT_FALSE(launchTraceLines.empty());
    EXPECT_EQ(launchTraceLines.back(), "secure_field_pre_record_blocked reason=secure_text_field");
}

TEST_F(DictationSessionCoordinatorGatesTest, ARefusalWhileAnotherSessionFinishesOnlyNotesTheHotkeyMessage) {
    auto& gates = makeGatesCoordinator();
    gates.transition(DictationSessionEvent::sessionStarted());
    gates.transition(DictationSessionEvent::sessionStopRequested());
    status().lastErrorKind = DictationErrorKind::transcriptionUnavailable;
    const auto descriptionBefore = status().capturedFocusTargetDescription.get();
    gatesFocusPasswordManagerSearch(desktop);
    const auto pending = GatesAccess::capture(gates, gatesSessionID(), time.wallNow());
    ASSERT_TRUE(pending.preRecordBlockReason);

    GatesAccess::refuse(gates, pending, *pending.preRecordBlockReason);

    EXPECT_EQ(status().lastHotkeyDebugMessage.get(), "Secure app - dictation disabled.");
    EXPECT_EQ(status().lastErrorKind.get(), DictationErrorKind::transcriptionUnavailable);
    EXPECT_EQ(status().capturedFocusTargetDescription.get(), descriptionBefore);
    const auto trace = lastTraceEvent("secure_field_pre_record_blocked");
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->sessionID, pending.sessionID.upperString());
    ASSERT_TRUE(trace->metadata);
    EXPECT_EQ(trace->metadata->at("support_failure"), "secure_application");
    ASSERT_FALSE(launchTraceLines.empty());
    EXPECT_EQ(launchTraceLines.back(),
              "secure_field_pre_record_blocked reason=secure_application:com.1password.1password");
}

} // namespace
} // namespace orvane
