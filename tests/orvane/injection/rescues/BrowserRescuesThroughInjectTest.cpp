// The browser rows of the pipeline's first stages once more, with the production rescues in place of the scripted
// ones: the direct focus rescue, the secure field it refuses, the dark page pasted blind (armed or not), the
// destroyed press target matched by its frame, the page focus found under the web area, the recorded reason of a page
// that gets no blind paste, and the warm keeper's read reported at delivery. Each row runs through the injection
// service to the text's arrival; where the stages' own findings matter, they are first run by hand on the same
// desktop.

#include "RescueServicesPipelineSupport.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/targeting/InjectionFlags.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

// Runs browser cases through the pipeline stages by hand and then through the injection service,
// collecting the planner metadata in one sink.
class BrowserRescuesThroughInjectTest : public testsupport::RescueServicesPipelineBase {
protected:
    // What the blind browser paste and the stages reported through the planner sink, merged.
    std::shared_ptr<DiagnosticFields> plannerSink = std::make_shared<DiagnosticFields>();

    // Adds a planner callback that merges every batch of fields into the shared sink, with later
    // values overwriting earlier ones for the same key. The lambda holds its own reference to the
    // sink.
    InjectionRequest browserRequest(std::string text, FocusedElementCapture target) {
        auto request = requestFor(std::move(text), std::move(target));
        request.onPlannerMetadata = [sink = plannerSink](const DiagnosticFields& fields) {
            for (const auto& [key, value] : fields) {
                sink->insert_or_assign(key, value);
            }
        };
        return request;
    }
    std::string planned(std::string_view key) const { return traced(*plannerSink, key); }

    // The injection found the rescue's substitute and went on with it.
    void expectSubstituteLogged(std::string_view freshRole) {
        // Reads the most recent substitution line and checks the role the rescue reported for the
        // fresh element.
        const auto line = desktop.log().last("Browser inject-time rescue substituting target");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->field("fresh_role"), freshRole);
    }
};

// The press captures a dark window, and the page then wakes. The stages are run once by hand to
// read their findings, and then the service injects the full text on the same desktop.
TEST_F(BrowserRescuesThroughInjectTest, TheBrowsersOwnFocusReplacesADarkWindowOnceThePageWakes) {
    auto page = fixtures::darkBrowserPage(desktop, 10s);
    const auto target = capturedAtPress();
    // A dark page gives the press nothing but the window.
    ASSERT_EQ(target.role, "AXWindow");
    page.ax.setDark(false);

    const auto stages = runStagesBeforeActivation(requestFor("Привет", target));
    const auto& run = *stages->run;
    EXPECT_EQ(run.pressReprobeLabel, "browser_direct_focus_substituted");
    EXPECT_EQ(run.capture.element, elementOf(page.field));
    EXPECT_EQ(run.capture.provenance, FocusedElementCaptureProvenance::browserDirectFocusRescue);
    EXPECT_EQ(run.boxes.resolutionStage->value, TextInjectionResolutionStage::browserDirectReprobe);
    // The elapsed time is left unchecked here; only the prefix is fixed.
    EXPECT_TRUE(run.browserRescueDetail.starts_with("direct=accepted,role=AXTextArea,elapsed_ms="))
        << run.browserRescueDetail;
    EXPECT_FALSE(stages->decision) << "a live field gets no blind paste";
    EXPECT_TRUE(ax.unrestored().empty());

    // The delivery repeats the rescue, logs the substitute, and pastes by clipboard into the
    // field.
    const auto result = inject(browserRequest("Привет из диктовки.", target));
    expectSubstituteLogged("AXTextArea");
    EXPECT_EQ(result.method, TextInjectionMethod::clipboardPaste);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::injected) << result.debugDescription;
    EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::browserDirectReprobe);
    EXPECT_EQ(page.field.value(), "Привет из диктовки.");
}

TEST_F(BrowserRescuesThroughInjectTest, APasswordFieldTheWokenPageFocusesIsNeverTheSubstitute) {
    auto page = fixtures::darkBrowserPage(desktop, 10s);
    const auto target = capturedAtPress();
    // The woken page's focus is a secure text field, marked secure through its subrole, its
    // description and its text state.
    auto& password = page.webArea.addChild("AXTextField", "AXSecureTextField");
    password.set("AXRoleDescription", platform::AXValue("secure text field")).setFrame({{400, 500}, {300, 28}});
    password.makeText();
    password.text()->secure = true;
    password.focus();
    page.ax.setDark(false);

    const auto stages = runStagesBeforeActivation(requestFor("Привет", target));
    const auto& run = *stages->run;
    // The direct rescue declines the password field, and the search that follows does not
    // substitute either, so the capture stays the window.
    EXPECT_FALSE(run.browserReprobeVerdict.asSubstituted());
    EXPECT_EQ(run.capture, target);
    EXPECT_TRUE(run.browserRescueDetail.starts_with("trigger=press_unresolved,")) << run.browserRescueDetail;
    const auto declined = desktop.log().last("browser_direct_focus_rescue");
    ASSERT_TRUE(declined && declined->field("decision"));
    EXPECT_TRUE(declined->field("decision")->starts_with("declined_")) << *declined->field("decision");

    const auto result = inject(browserRequest("Привет", target));
    // Delivery stops with the text ready on the clipboard: no synthetic paste is sent and the
    // password field stays empty.
    EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady) << result.debugDescription;
    EXPECT_EQ(password.value(), "");
    EXPECT_TRUE(commandVTags().empty());
    EXPECT_TRUE(desktop.log().withMessage("Browser inject-time rescue substituting target").empty());
}

TEST_F(BrowserRescuesThroughInjectTest, ADarkPageIsPastedBlindBeforeAnyActivationArmedOrNot) {
    // The blind paste is expected with or without the switch; unarmed, it comes from the direct
    // rescue's dark decline.
    anchorAtPress = true; // the blind browser decision is the press target's
    for (const bool armed : {true, false}) {
        SCOPED_TRACE(armed ? "armed" : "unarmed: the direct rescue's dark decline");
        setFlag(injection_flag_key::terminalElectronChatBlindPaste, armed);
        auto page = fixtures::darkBrowserPage(desktop, 10s);
        const auto target = capturedAtPress();
        // Tags counted before, and the call log cleared, so each row checks exactly one new paste
        // and zero activations of its own.
        const auto pastesBefore = commandVTags().size();
        desktop.callLog().clear();
        std::vector<std::string> sunk;
        auto request = browserRequest("Привет из диктовки", target);
        // Collects every text rendered, to prove the text went out exactly once.
        request.onRenderedText = [&sunk](const std::string& text) { sunk.push_back(text); };

        const auto result = inject(std::move(request));

        EXPECT_EQ(result.method, TextInjectionMethod::blindBrowserPaste) << result.debugDescription;
        EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::guardedFinal);
        EXPECT_EQ(sunk, std::vector<std::string>{"Привет из диктовки"});
        ASSERT_EQ(commandVTags().size(), pastesBefore + 1);
        // The single new paste carries the synthetic event tag.
        EXPECT_EQ(commandVTags().back(), kSyntheticEventTag);
        EXPECT_EQ(desktop.callLog().count("workspace.activate"), 0U);
        EXPECT_EQ(page.field.value(), "Привет из диктовки") << "the page's own focus took the paste";
        // The planner reports a dark-tree fallback with an unproven origin.
        EXPECT_EQ(planned("blind_mode"), "dark_tree_fallback");
        EXPECT_EQ(planned("blind_origin"), "unproven");
    }
}

TEST_F(BrowserRescuesThroughInjectTest, ARecreatedFieldIsTheSubstituteOnlyWithinTwoPointsOfThePressFrame) {
    setFlag(injection_flag_key::browserDeadPressTargetRescue, true);
    for (const double shift : {1.5, 5.0}) {
        SCOPED_TRACE(shift);
        auto page = fixtures::browserPageField(desktop);
        const auto target = capturedAtPress();
        ASSERT_EQ(target.element, elementOf(page.field));
        auto& fresh = desktop.accessibility().recreate(page.field);
        auto frame = *fresh.frame();
        frame.origin.y += shift;
        fresh.setFrame(frame);
        // Cleared so the check for no substitution line sees only this row's log.
        desktop.log().clear();

        const auto stages = runStagesBeforeActivation(requestFor("Привет", target));
        const auto& run = *stages->run;
        EXPECT_TRUE(run.browserRescueDetail.starts_with("trigger=dead_press_target,root=webarea,wa_depth="))
            << run.browserRescueDetail;
        EXPECT_TRUE(ax.unrestored().empty());
        // Injected after the hand-run stages. In both branches the text ends up in the fresh
        // field, but only the matched frame counts as injected.
        const auto result = inject(browserRequest("Привет.", target));
        if (shift < 2.0) {
            EXPECT_TRUE(run.browserRescueDetail.ends_with(",field_sig=match")) << run.browserRescueDetail;
            EXPECT_EQ(run.capture.element, elementOf(fresh));
            EXPECT_EQ(run.capture.provenance, FocusedElementCaptureProvenance::browserWebAreaFocusRescue);
            EXPECT_EQ(run.boxes.resolutionStage->value, TextInjectionResolutionStage::browserWebAreaRescue);
            expectSubstituteLogged("AXTextArea");
            EXPECT_EQ(result.method, TextInjectionMethod::clipboardPaste);
            EXPECT_EQ(result.outcome, TextInjectionOutcome::injected) << result.debugDescription;
            EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::browserWebAreaRescue);
        } else {
            EXPECT_TRUE(run.browserRescueDetail.ends_with(",field_sig=mismatch_or_missing")) << run.browserRescueDetail;
            EXPECT_EQ(run.browserReprobeVerdict.telemetryLabel(), "exhausted_webarea");
            EXPECT_EQ(run.capture, target);
            EXPECT_TRUE(desktop.log().withMessage("Browser inject-time rescue substituting target").empty());
            // Without a proven substitute the delivery is only the guarded final paste, never claimed as landed.
            EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::guardedFinal);
            EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified) << result.debugDescription;
        }
        EXPECT_EQ(fresh.value(), "Привет.");
    }
}

TEST_F(BrowserRescuesThroughInjectTest, ThePageFieldIsTheSubstituteForAFocusedWebAreaDirectlyOrFromTheSearch) {
    auto page = fixtures::browserPageField(desktop);
    page.webArea.focus();
    // The capture's own rescue would already find the field: the press saw the web area alone.
    auto target = capturedAtPress();
    // Rewrites the capture to look like a direct capture of the web area alone, with no subrole.
    target.element = elementOf(page.webArea);
    target.role = "AXWebArea";
    target.subrole.reset();
    target.provenance = FocusedElementCaptureProvenance::direct;
    page.field.focus();

    // By default the browser's own focus is asked first.
    const auto direct = runStagesBeforeActivation(requestFor("Привет", target));
    EXPECT_EQ(direct->run->pressReprobeLabel, "browser_direct_focus_substituted");
    EXPECT_EQ(direct->run->capture.element, elementOf(page.field));

    // With nothing asking for the direct rescue, the armed search starts from the web area that holds the focus.
    setFlag(injection_flag_key::terminalElectronChatBlindPaste, false);
    setFlag(injection_flag_key::browserDarkTreeBlindPaste, false);
    setFlag(injection_flag_key::browserDirectFocusRescue, false);
    setFlag(injection_flag_key::browserInjectTimeRescue, true);
    setFlag(injection_flag_key::browserWebAreaRootedRescue, true);
    const auto stages = runStagesBeforeActivation(requestFor("Привет", target));
    const auto& run = *stages->run;
    EXPECT_EQ(run.pressReprobeLabel, "browser_substituted");
    EXPECT_EQ(run.capture.element, elementOf(page.field));
    EXPECT_EQ(run.boxes.resolutionStage->value, TextInjectionResolutionStage::browserWebAreaRescue);
    EXPECT_TRUE(run.browserRescueDetail.starts_with("trigger=press_unresolved,root=webarea,wa_depth=2,wa_mult=1,"
                                                    "wa_choice=single,cands=1,"))
        << run.browserRescueDetail;
    EXPECT_TRUE(ax.unrestored().empty());

    // Cleared so the rescue log line read below is the delivery's own.
    desktop.log().clear();
    const auto result = inject(browserRequest("Привет.", target));
    expectSubstituteLogged("AXTextArea");
    EXPECT_EQ(result.method, TextInjectionMethod::clipboardPaste);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::injected) << result.debugDescription;
    EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::browserWebAreaRescue);
    EXPECT_EQ(page.field.value(), "Привет.");
    const auto line = desktop.log().last("browser_inject_rescue");
    ASSERT_TRUE(line);
    // The delivery's rescue log line records the web-area root and a resolved result.
    EXPECT_EQ(line->field("rescue_root"), "webarea");
    EXPECT_EQ(line->field("result"), "resolved");
}

TEST_F(BrowserRescuesThroughInjectTest, APageFieldThatAnswersGetsNoBlindPasteAndTheReasonIsRecorded) {
    anchorAtPress = true; // the blind browser decision is the press target's
    struct Row {
        const char* name;
        std::string bundle;
        bool darkTreeSwitch;
        std::string fallback;
    };
    // Chrome with the dark-tree switch on records blocked_press_role; with it off it records off.
    // Safari's row expects "<absent>" from traced.
    const std::vector<Row> rows = {{"chrome", "com.google.Chrome", true, "blocked_press_role"},
                                   {"chrome, dark tree off", "com.google.Chrome", false, "off"},
                                   {"safari", "com.apple.Safari", true, "<absent>"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setFlag(injection_flag_key::browserDarkTreeBlindPaste, row.darkTreeSwitch);
        // Each row adds a fresh page to the same desktop under its own bundle.
        fixtures::browserPageField(desktop, row.bundle);

        const auto result = inject(browserRequest("Привет", capturedAtPress()));

        EXPECT_NE(result.method, TextInjectionMethod::blindBrowserPaste);
        EXPECT_EQ(traced(result.captureDiag, "blind_fallback"), row.fallback);
    }
}

TEST_F(BrowserRescuesThroughInjectTest, TheWarmKeepersReadAtThePressIsReportedAtDelivery) {
    anchorAtPress = true; // the blind browser route carries the warm read
    auto page = fixtures::darkBrowserPage(desktop, 10s);
    const auto target = capturedAtPress();
    auto request = browserRequest("Привет", target);
    // Stimulates the warm keeper for the press process and hands the request a shared token for
    // that stimulus.
    request.warmStimulusToken = std::make_shared<const ChromiumWarmStimulusToken>(
        rescues.warmKeeper().stimulate(target.processIdentifier, target.bundleIdentifier, false));
    // Running time until idle lets the keeper's reads finish before delivery, so the outcome reads
    // complete.
    time.runUntilIdle();

    const auto result = inject(std::move(request));

    EXPECT_EQ(result.method, TextInjectionMethod::blindBrowserPaste);
    EXPECT_EQ(page.field.value(), "Привет");
    EXPECT_EQ(planned("warm_stimulus_outcome"), "complete");
    EXPECT_EQ(planned("warm_stimulus_reads_completed"), "11");
    EXPECT_EQ(planned("warmth_at_press"), "trigger_role");
}

} // namespace
} // namespace orvane
