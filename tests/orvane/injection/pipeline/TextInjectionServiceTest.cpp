/*
 * Tests how the text injection service wraps a scripted pipeline during a delivery. Before the
 * pipeline runs, the service chooses the resolution stage and capture diagnostics. Afterwards it
 * fixes the final stage, the copy-only support reason, the latency ledger, the electron-landing
 * report and the repaste-probe arming. Other tests cover the per-target memory of the last
 * delivery, logging, readiness checks, the early landing watch and the static helpers. Each test
 * sets `pipeline.respond` first, then calls `deliver`, which sends one request through
 * `service->inject` on virtual time.
 */
#include "TextInjectionServiceTestSupport.h"
#include "concurrency/TaskLocal.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "orvane/injection/targeting/TimedAXRead.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using Method = TextInjectionMethod;
using Outcome = TextInjectionOutcome;
using Stage = TextInjectionResolutionStage;

class TextInjectionServiceTest : public testsupport::TextInjectionServiceTestBase {
protected:
    // Always sends the same non-ASCII text, so each test varies only the target and the pipeline's
    // reply. `run` drives virtual time until the inject task finishes.
    TextInjectionResult deliver(std::optional<FocusedElementCapture> target) {
        InjectionRequest request;
        request.text = "Привет";
        request.target = std::move(target);
        return run(service->inject(std::move(request)));
    }
    // Replaces the pipeline's reply for every later delivery until it is set again. The lambda
    // captures by value so the reply outlives the call.
    void respondWith(Method method, Outcome outcome, std::optional<DiagnosticFields> trace = std::nullopt) {
        pipeline.respond = [=](const InjectionRequest&, const InjectionRunBoxes&) {
            return TextInjectionResult(method, outcome, "status", "debug", {.verificationTrace = trace});
        };
    }
};

// Each case removes the target or changes only its provenance. The recorded stage and role show
// what the service put in the boxes before the pipeline ran.
TEST_F(TextInjectionServiceTest, StartsTheResolutionStageFromTheTargetsProvenance) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto target = captureNow();
    struct Case {
        std::optional<FocusedElementCaptureProvenance> provenance; // none: no target
        Stage stage;
        std::string roleClass;
    };
    const Case cases[] = {
        {std::nullopt, Stage::copyOnly, "none"},
        {FocusedElementCaptureProvenance::direct, Stage::directFocused, "field"},
        {FocusedElementCaptureProvenance::existingTriggerRescue, Stage::captureRescue, "field"},
        {FocusedElementCaptureProvenance::browserMenuRetry, Stage::captureRescue, "field"},
        {FocusedElementCaptureProvenance::browserMenuOwnerRelation, Stage::captureRescue, "field"},
        {FocusedElementCaptureProvenance::browserDirectFocusRescue, Stage::browserDirectReprobe, "field"},
        {FocusedElementCaptureProvenance::browserWindowFocusRescue, Stage::browserWindowRescue, "field"},
        {FocusedElementCaptureProvenance::browserWebAreaFocusRescue, Stage::browserWebAreaRescue, "field"},
    };
    std::vector<std::pair<Stage, std::string>> seen;
    // `seen.back()` always holds the values from the latest delivery, because each delivery calls
    // the pipeline once.
    pipeline.respond = [&](const InjectionRequest&, const InjectionRunBoxes& boxes) {
        seen.emplace_back(boxes.resolutionStage->value, boxes.captureDiag->values.at("support_insertion_initial_role"));
        boxes.resolutionStage->value = Stage::delayedReprobe; // the pipeline's own choice is kept for AX writes
        return TextInjectionResult(Method::accessibilityValue, Outcome::injected, "ok", "");
    };
    // Without a provenance the request has no target, which gives the copyOnly stage and the
    // "none" role class.
    for (const auto& c : cases) {
        std::optional<FocusedElementCapture> caseTarget;
        if (c.provenance) {
            caseTarget = target;
            caseTarget->provenance = *c.provenance;
        }
        const auto result = deliver(caseTarget);
        EXPECT_EQ(seen.back().first, c.stage);
        EXPECT_EQ(seen.back().second, c.roleClass);
        // The pipeline's delayedReprobe replaces the stage the service chose, because the reply is
        // an accessibilityValue write.
        EXPECT_EQ(result.resolutionStage, Stage::delayedReprobe);
        EXPECT_EQ(result.captureDiag->at("support_insertion_initial_role"), c.roleClass);
    }
    static_cast<void>(editor);
}

// For every route except an AX write, the final stage comes from the method and not from the
// boxes. clipboardPaste and simulatedKeystrokes report captureRescue, blind routes guardedFinal,
// clipboardReady copyOnly and none none.
TEST_F(TextInjectionServiceTest, DerivesTheFinalStageFromTheRoute) {
    const struct {
        Method method;
        Stage stage;
    } cases[] = {
        {Method::clipboardPaste, Stage::captureRescue},
        {Method::simulatedKeystrokes, Stage::captureRescue},
        {Method::clipboardReady, Stage::copyOnly},
        {Method::blindBrowserPaste, Stage::guardedFinal},
        {Method::blindElectronChatPaste, Stage::guardedFinal},
        {Method::terminalElectronChatBlindPaste, Stage::guardedFinal},
        {Method::blindUnknownHostPaste, Stage::guardedFinal},
        {Method::none, Stage::none},
    };
    fixtures::nativeTextEditor(desktop);
    auto target = captureNow();
    // With this provenance the initial stage is captureRescue, the same stage the two paste routes
    // report.
    target.provenance = FocusedElementCaptureProvenance::existingTriggerRescue;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.method)));
        respondWith(c.method, Outcome::dispatchedUnverified);
        EXPECT_EQ(deliver(target).resolutionStage, c.stage);
    }
}

// Copy-only results get a `support_insertion_reason` taken from the trace. `inject_blind_decision`
// is checked before `floor_guard_result`, and a reason already in the trace is kept.
TEST_F(TextInjectionServiceTest, GivesACopyOnlyResultItsSupportReason) {
    const struct {
        const char* name;
        std::optional<DiagnosticFields> trace;
        std::string reason;
    } cases[] = {
        {"no trace at all", std::nullopt, "unknown"},
        {"guard failed", DiagnosticFields{{"floor_guard_result", "guard_failed"}}, "unsafe_target"},
        {"the blind decision wins over the floor",
         DiagnosticFields{{"inject_blind_decision", "post_failed"}, {"floor_guard_result", "guard_failed"}},
         "delivery_unavailable"},
        {"clipboard changed", DiagnosticFields{{"inject_blind_decision", "clipboard_changed_pre_post"}},
         "clipboard_unavailable"},
        {"bundle mismatch", DiagnosticFields{{"floor_guard_result", "dispatch_bundle_mismatch"}}, "unsafe_target"},
        {"something else", DiagnosticFields{{"inject_blind_decision", "declined"}}, "unknown"},
        {"already given", DiagnosticFields{{"support_insertion_reason", "own"}, {"floor_guard_result", "guard_failed"}},
         "own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        respondWith(Method::clipboardReady, Outcome::clipboardReady, c.trace);
        const auto result = deliver(std::nullopt);
        ASSERT_TRUE(result.verificationTrace);
        EXPECT_EQ(result.verificationTrace->at("support_insertion_reason"), c.reason);
    }
    // A result that is not copy-only keeps its trace exactly as the pipeline returned it, with no
    // reason added.
    respondWith(Method::accessibilityValue, Outcome::injected, DiagnosticFields{{"floor_guard_result", "x"}});
    EXPECT_EQ(deliver(std::nullopt).verificationTrace, (DiagnosticFields{{"floor_guard_result", "x"}}));
    // A copy-only result without a trace still gets one, holding only the "unknown" reason.
    respondWith(Method::clipboardReady, Outcome::clipboardReady);
    EXPECT_EQ(deliver(std::nullopt).verificationTrace, (DiagnosticFields{{"support_insertion_reason", "unknown"}}));
}

// AX reads made through the timed read helper during a delivery are counted in that delivery's
// ledger. The pipeline can also add its own facts through `boxes.ledger`.
TEST_F(TextInjectionServiceTest, MeasuresTheReadsThePipelineMakesBeforeItsPaste) {
    auto editor = fixtures::nativeTextEditor(desktop, "Hello");
    const auto target = captureNow();
    pipeline.respond = [&](const InjectionRequest& request, const InjectionRunBoxes& boxes) {
        const AXReadContext read{desktop.accessibility(), time};
        for (int i = 0; i < 3; ++i) {
            static_cast<void>(timedAXCopyAttributeValue(read, request.target->element, "AXValue"));
        }
        boxes.ledger->setFact("activation_called", "true");
        return TextInjectionResult(Method::accessibilityValue, Outcome::injected, "ok", "");
    };
    const auto result = deliver(target);
    ASSERT_TRUE(result.latencyLedger);
    EXPECT_EQ(result.latencyLedger->at("ax_read_count"), "3");
    // Three reads totalling 0.75 ms report as "0", so the total is whole milliseconds with the
    // fraction dropped.
    EXPECT_EQ(result.latencyLedger->at("ax_pre_dispatch_total_ms"), "0"); // 3 × 250 µs
    EXPECT_EQ(result.latencyLedger->at("activation_called"), "true");
    // Outside a delivery nothing is recorded.
    EXPECT_FALSE(InjectionLatencyLedger::current().get());
    static_cast<void>(editor);
}

// Each call of `landing` scripts how the pipeline fills the electron-landing box and what it
// returns. A copy-only outcome is sent as clipboardReady and any other outcome as clipboardPaste.
TEST_F(TextInjectionServiceTest, ReportsTheElectronLandingPolicyAndSwitchesItOffAfterABrokenInvariant) {
    const auto landing = [&](ElectronPastePolicyState policy, Outcome outcome, bool dispatched) {
        pipeline.respond = [=](const InjectionRequest&, const InjectionRunBoxes& boxes) {
            boxes.electronLanding->policy = policy;
            boxes.electronLanding->pasteDispatched = dispatched;
            boxes.electronLanding->values["elp_observed"] = "yes";
            return TextInjectionResult(outcome == Outcome::clipboardReady ? Method::clipboardReady
                                                                          : Method::clipboardPaste,
                                       outcome, "s", "d", {.electronLanding = DiagnosticFields{{"own", "1"}}});
        };
        return deliver(std::nullopt);
    };
    // Under the legacy policy, the result's own landing fields are passed through and the box
    // values are ignored.
    EXPECT_EQ(landing(ElectronPastePolicyState::legacy, Outcome::clipboardReady, true).electronLanding,
              (DiagnosticFields{{"own", "1"}}));
    // Under shadowObserve, the box values replace the result's own fields, and the service adds
    // the recovery, dispatch and count fields. A run with no dispatch and an injected outcome logs
    // no invariant fault.
    EXPECT_EQ(landing(ElectronPastePolicyState::shadowObserve, Outcome::injected, false).electronLanding,
              (DiagnosticFields{{"elp_observed", "yes"},
                                {"elp_recovery_visible", "false"},
                                {"elp_dispatched", "false"},
                                {"elp_dispatch_count", "0"}}));
    EXPECT_FALSE(desktop.log().contains(
        "elp_invariant_violation recovery UI after a dispatched \u2318V inside the electron-landing policy scope "
        "\u2014 disabling landing policy flags"));

    // A dispatched paste that still ends copy-only under enforceFailOpen breaks the invariant. The
    // outcome stays clipboardReady, but the report marks the violation and counts one dispatch.
    const auto broken = landing(ElectronPastePolicyState::enforceFailOpen, Outcome::clipboardReady, true);
    EXPECT_EQ(broken.outcome, Outcome::clipboardReady);
    EXPECT_EQ(broken.electronLanding->at("elp_invariant_violation"), "true");
    EXPECT_EQ(broken.electronLanding->at("elp_dispatch_count"), "1");
    const auto fault = desktop.log().last(
        "elp_invariant_violation recovery UI after a dispatched \u2318V inside the electron-landing policy scope "
        "\u2014 disabling landing policy flags");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->level, platform::LogLevel::fault);
    EXPECT_EQ(fault->field("mode"), "enforce");
    // The fault also switches off all three landing flags in the preferences suite, so later
    // deliveries run without the landing policy.
    for (const auto key :
         {"electronLandingShadowEnabled", "electronLandingABEnabled", "electronFailOpenEnforceEnabled"}) {
        EXPECT_EQ(defaults.boolValue(key), false) << key;
    }
}

// The first delivery runs with the flag off and must arm nothing. With the flag on, only the two
// copy-only deliveries arm the probe, once with the target's bundle identifier and once with "nil"
// for no target. The injected clipboardPaste delivery arms nothing.
TEST_F(TextInjectionServiceTest, ArmsTheManualRepasteProbeOnlyForCopyOnlyResultsWhenSwitchedOn) {
    fixtures::nativeTextEditor(desktop);
    const auto target = captureNow();
    respondWith(Method::clipboardReady, Outcome::clipboardReady);
    deliver(target);
    EXPECT_TRUE(pipeline.armed.empty());
    ASSERT_TRUE(defaults.set(injection_flag_key::wedgeBlindPasteProbe, platform::PropertyValue(true)));
    deliver(target);
    deliver(std::nullopt);
    respondWith(Method::clipboardPaste, Outcome::injected);
    deliver(target);
    EXPECT_EQ(pipeline.armed, (std::vector<std::vector<std::string>>{
                                  {"manual_hud_copy_pill", "com.apple.TextEdit", "wedge_manual_repaste_probe"},
                                  {"manual_hud_copy_pill", "nil", "wedge_manual_repaste_probe"}}));
}

// A recorded shape is remembered for one field and for less than three seconds. It is still there
// at 2.9 s and gone at exactly 3 s.
TEST_F(TextInjectionServiceTest, RemembersTheShapeOfTheLastDeliveryForThreeSeconds) {
    auto messenger = fixtures::messengerComposer(desktop);
    const auto target = captureNow();
    const auto t0 = time.wallNow();
    service->recordSuccessfulInjection(target, RecentInjectionShape::completedSentenceWithTrailingSeparator, t0);
    EXPECT_EQ(service->recentInjectionShapeForTarget(target, t0 + 2900ms),
              RecentInjectionShape::completedSentenceWithTrailingSeparator);
    EXPECT_EQ(service->recentInjectionShapeForTarget(target, t0 + 3000ms), RecentInjectionShape::none);
    // A time before the recording does not expire the memory, so a clock going backwards still
    // finds the shape.
    EXPECT_EQ(service->recentInjectionShapeForTarget(target, t0 - 10s),
              RecentInjectionShape::completedSentenceWithTrailingSeparator);
    EXPECT_EQ(service->recentInjectionShapeForTarget(std::nullopt, t0), RecentInjectionShape::none);

    auto otherField = target;
    otherField.element = desktop.accessibility().element(messenger.searchField);
    EXPECT_EQ(service->recentInjectionShapeForTarget(otherField, t0), RecentInjectionShape::none);

    // A capture without a bundle identifier is not recorded, so the earlier sentence shape stays
    // the last delivery.
    auto noBundle = target;
    noBundle.bundleIdentifier.reset();
    service->recordSuccessfulInjection(noBundle, RecentInjectionShape::continuationFragment, t0);
    EXPECT_EQ(service->lastSuccessfulInjection()->recentInjectionShape,
              RecentInjectionShape::completedSentenceWithTrailingSeparator);

    // When the identifier reader cannot name the element, the record is stored without an
    // identifier. It then matches no target, even after the reader can name the element again.
    unidentified.insert(target.element.node());
    service->recordSuccessfulInjection(target, RecentInjectionShape::continuationFragment, t0);
    EXPECT_FALSE(service->lastSuccessfulInjection()->focusedElementIdentifier);
    unidentified.clear();
    EXPECT_EQ(service->recentInjectionShapeForTarget(target, t0), RecentInjectionShape::none);

    service->recordSuccessfulInjection(target, RecentInjectionShape::continuationFragment, t0);
    service->resetInjectionMemory();
    EXPECT_FALSE(service->lastSuccessfulInjection());
    EXPECT_EQ(service->recentInjectionShapeForTarget(target, t0), RecentInjectionShape::none);
}

// Forgetting needs both the bundle identifier and the process identifier to match. A different pid
// or a different bundle leaves the record in place.
TEST_F(TextInjectionServiceTest, ForgetsTheLastDeliveryOnlyForItsOwnProcess) {
    fixtures::messengerComposer(desktop);
    const auto target = captureNow();
    const auto t0 = time.wallNow();
    service->recordSuccessfulInjection(target, RecentInjectionShape::continuationFragment, t0);
    service->forgetLastSuccessfulInjection(*target.bundleIdentifier, target.processIdentifier + 1);
    service->forgetLastSuccessfulInjection("org.telegram.desktop", target.processIdentifier);
    EXPECT_TRUE(service->lastSuccessfulInjection());
    service->forgetLastSuccessfulInjection(*target.bundleIdentifier, target.processIdentifier);
    EXPECT_FALSE(service->lastSuccessfulInjection());
    EXPECT_EQ(service->recentInjectionShapeForTarget(target, t0), RecentInjectionShape::none);
}

TEST_F(TextInjectionServiceTest, LogsTheCaptureAndTheInsertionSnapshot) {
    // With no focused element on the empty desktop, capture returns nothing and logs that.
    EXPECT_FALSE(service->captureFocusedTarget());
    EXPECT_TRUE(desktop.log().contains("Focused element capture returned nil"));
    fixtures::nativeTextEditor(desktop);
    captureNow();
    const auto line = desktop.log().last("Captured focus target");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("bundle"), "com.apple.TextEdit");
    // The editor field has no subrole, which the log renders as "nil".
    EXPECT_EQ(line->field("subrole"), "nil");

    // The field's length after a route, in characters (the emoji with its modifier is one).
    auto target = captureNow();
    // The new value has four user-perceived characters, because the waving hand with its skin-tone
    // modifier counts as one.
    desktop.accessibility().findApp(target.processIdentifier)->focusedElement()->setValue("Hi \U0001F44B\U0001F3FD");
    service->logFieldAfter(target, "ax_write");
    const auto after = desktop.log().last("Injection field_after");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->field("branch"), "ax_write");
    EXPECT_EQ(after->field("value_len"), "4");

    delivery.snapshot = InsertionFormattingSnapshot{};
    delivery.snapshotReason = InsertionSnapshotCaptureReason::parameterizedAX;
    EXPECT_TRUE(service->captureInsertionSnapshot(DictationTextStylePreferences{}));
    const auto snapshotLine = desktop.log().last("Insertion snapshot capture");
    ASSERT_TRUE(snapshotLine);
    EXPECT_EQ(snapshotLine->field("reason"), "parameterizedAX");
    // Virtual time does not move during the capture, so the elapsed time logs as zero.
    EXPECT_EQ(snapshotLine->field("elapsed_ms"), "0");
}

// A native target stays ready only while it is still the focused element. Focusing a new text
// field in the same window makes it not ready.
TEST_F(TextInjectionServiceTest, AutomaticTargetsAreReadyWhileStillFocusedAndTheMessengerOnlyOnItsSurface) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto native = captureNow();
    EXPECT_TRUE(service->isAutomaticTargetReady(native, std::nullopt));
    editor.window.addChild("AXTextField").makeText().focus();
    EXPECT_FALSE(service->isAutomaticTargetReady(native, std::nullopt));

    fixtures::messengerComposer(desktop);
    const auto composer = captureNow();
    // The messenger composer is ready only when its surface is given as the composer and the
    // post-finalization reprobe flag is not switched off.
    EXPECT_FALSE(service->isAutomaticTargetReady(composer, std::nullopt));
    EXPECT_TRUE(service->isAutomaticTargetReady(composer, TelegramFieldSurface::composer));
    ASSERT_TRUE(defaults.set(injection_flag_key::electronPostFinalizationReprobe, platform::PropertyValue(false)));
    EXPECT_FALSE(service->isAutomaticTargetReady(composer, TelegramFieldSurface::composer));
}

TEST_F(TextInjectionServiceTest, StartsTheEarlyLandingWatchOnlyWithAFlagAndNotAfterTheServiceIsGone) {
    auto editor = fixtures::nativeTextEditor(desktop, "Hi");
    AccessibilityTextSnapshot before;
    before.currentValue = "Hi 👋";
    before.numberOfCharacters = 5;
    const auto element = desktop.accessibility().element(editor.field);
    // Without a landing flag no watch is started and no handle is returned.
    EXPECT_FALSE(service->startEarlyLandingWatch(nullptr, element, before, "там"));

    auto flag = std::make_shared<ClipboardEarlyLandingFlag>();
    const auto start = time.now();
    auto handle = service->startEarlyLandingWatch(flag, element, before, "там");
    ASSERT_TRUE(handle);
    // The watch reaches the delivery services only once virtual time runs, so the handle comes
    // back before registration.
    time.runUntilIdle();
    ASSERT_EQ(delivery.watches.size(), 1u);
    const auto& watch = delivery.watches.front();
    EXPECT_EQ(watch.flag, flag);
    EXPECT_EQ(watch.valueBeforeUTF16Length, 5); // the emoji is two units
    // The text is three UTF-16 units. The character count is copied from the snapshot, not
    // measured again.
    EXPECT_EQ(watch.textUTF16Length, 3);
    EXPECT_EQ(watch.numberOfCharactersBefore, 5);
    // The deadline is 400 ms after the start time read before the call.
    EXPECT_EQ(watch.deadline, start + 400ms);

    // A watch whose service is destroyed before it runs still finishes its handle, but never
    // registers with the delivery services.
    auto late = service->startEarlyLandingWatch(flag, element, before, "x");
    service.reset();
    time.runUntilIdle();
    EXPECT_TRUE(late->isDone());
    EXPECT_EQ(delivery.watches.size(), 1u);
}

TEST_F(TextInjectionServiceTest, HelpersRoundTruncateAndMerge) {
    // Seconds become milliseconds rounded half away from zero, so 1.5 ms gives 2 and -1.5 ms gives
    // -2.
    EXPECT_EQ(TextInjectionService::millisecondsFromOptionalSeconds(0.0015), 2);
    EXPECT_EQ(TextInjectionService::millisecondsFromOptionalSeconds(-0.0015), -2);
    EXPECT_EQ(TextInjectionService::millisecondsFromOptionalSeconds(std::nullopt), std::nullopt);
    // Values too large for int64 saturate at its maximum instead of overflowing.
    EXPECT_EQ(TextInjectionService::millisecondsFromOptionalSeconds(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(TextInjectionService::truncatedForLog(std::string(70, 'a')), std::string(64, 'a'));
    std::string cyrillic;
    for (int i = 0; i < 70; ++i) {
        cyrillic += "ж";
    }
    // Truncation counts characters, not bytes: 64 two-byte Cyrillic letters make 128 bytes.
    EXPECT_EQ(TextInjectionService::truncatedForLog(cyrillic)->size(), 128u); // 64 characters of two bytes
    EXPECT_EQ(TextInjectionService::truncatedForLog(std::nullopt), std::nullopt);
    // A no-break space counts as whitespace, just like space, newline and tab.
    EXPECT_FALSE(TextInjectionService::containsNonWhitespace(" \n\t\u00A0"));
    EXPECT_TRUE(TextInjectionService::containsNonWhitespace(" a "));
    DiagnosticFields target{{"a", "1"}, {"b", "2"}};
    // On a duplicate key, the incoming value overwrites the existing one, so "b" becomes "3".
    TextInjectionService::mergeDiagnosticFields(target, {{"b", "3"}, {"c", "4"}});
    EXPECT_EQ(target, (DiagnosticFields{{"a", "1"}, {"b", "3"}, {"c", "4"}}));
    const std::set<std::string, std::less<>> known{"AXWindow"};
    EXPECT_TRUE(TextInjectionService::bundleIsInKnownSet(std::string("AXWindow"), known));
    // A missing bundle identifier is never in the known set.
    EXPECT_FALSE(TextInjectionService::bundleIsInKnownSet(std::nullopt, known));
}

} // namespace
} // namespace orvane
