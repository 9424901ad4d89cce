// The browser inject-time rescue: the direct focus rescue, the dark page, the destroyed press target matched by its
// frame, the forced run for telemetry, the hosts it does not serve, and what the re-validation does with each verdict.

#include "tests/orvane/injection/pipeline/PipelineTestSupport.h"

#include "orvane/injection/pipeline/PipelineEntryStage.h"
#include "orvane/injection/pipeline/TargetRevalidationStage.h"
#include "orvane/injection/rescues/BrowserInjectTimeRescue.h"

namespace orvane {
namespace {

using namespace testsupport;
using platform::AXValue;
using platform::sim::fixtures::browserPageField;
using platform::sim::fixtures::darkBrowserPage;

// Fixture for the inject-time rescue tests. `revalidate` drives the rescue through the pipeline's
// first two stages and leaves the findings on the run, while `rescue` calls the rescue function
// alone so a test can read its verdict and note directly.
class BrowserInjectTimeRescueTest : public PipelineTestBase {
protected:
    // Builds the request, runs the entry stage and then the target revalidation stage on the same
    // run, and returns the whole StageRun because the run the tests inspect lives inside it.
    std::unique_ptr<StageRun> revalidate(FocusedElementCapture target) {
        auto request = requestFor("Привет", std::move(target));
        // Seeds a selection so a test can see a substitution replace it with
        // notAttempted("browser_target_reprobed").
        request.selectionProbe = SelectionProbeResult::selected("выделено");
        auto stage = stageRun(std::move(request));
        // Both stages get this one environment value, so they see the same desktop, flags and
        // scripted rescues.
        const auto environment = this->environment();
        // Neither stage is expected to return true here; the tests then read only what the stages
        // left on the run.
        EXPECT_FALSE(enterPipeline(environment, *stage->run));
        EXPECT_FALSE(revalidateTarget(environment, *stage->run));
        return stage;
    }

    // `note` is an out-parameter the rescue writes its detail string into. The not-run cases in
    // NotRunReasonsWhenArmed show it left untouched when the rescue does not run.
    BrowserReprobeVerdict rescue(const FocusedElementCapture& target, bool counterfactual, std::string& note) {
        return browserInjectTimeRescue(environment(), target, counterfactual, note);
    }
};

// The press sees a dark page and so captures the window. The page then wakes, and the scripted
// direct-focus rescue offers the field as the browser's own focus.
TEST_F(BrowserInjectTimeRescueTest, DirectFocusAcceptedAndStillFocusedReplacesTheWindow) {
    auto page = darkBrowserPage(desktop);
    const auto target = targetOf(page.app, page.window);
    // Waking the page after the capture is what makes the press target a window while a field is
    // reachable at inject time.
    page.ax.setDark(false);
    // An accepted decision with role AXTextArea and no subrole, so the identity recheck has
    // nothing to refuse.
    injectRescues.directFocusDecision = BrowserDirectFocusRescueDecision::accepted(
        {desktop.accessibility().element(page.field), "AXTextArea", std::nullopt});

    const auto stage = revalidate(target);
    const auto& run = *stage->run;

    EXPECT_EQ(run.pressReprobeLabel, "browser_direct_focus_substituted");
    EXPECT_EQ(run.browserReprobeVerdict.telemetryLabel(), "substituted");
    EXPECT_EQ(run.browserRescueDetail, "direct=accepted,role=AXTextArea,elapsed_ms=0");
    EXPECT_EQ(run.capture.element, desktop.accessibility().element(page.field));
    EXPECT_EQ(run.capture.provenance, FocusedElementCaptureProvenance::browserDirectFocusRescue);
    // The substitute keeps the press's evidence: the OS still reported a window at the press, and
    // the press window element carries over unchanged.
    EXPECT_EQ(run.capture.osReportedPressRole, "AXWindow");
    EXPECT_EQ(run.capture.pressWindowElement, target.pressWindowElement);
    EXPECT_FALSE(run.capture.pressFieldFrame);
    EXPECT_EQ(run.boxes.resolutionStage->value, TextInjectionResolutionStage::browserDirectReprobe);
    // The selection seeded by `revalidate` is dropped once the target has been reprobed.
    EXPECT_EQ(run.selectionInUse, SelectionProbeResult::notAttempted("browser_target_reprobed"));
    // The direct rescue was asked exactly once, and with the press target as captured.
    ASSERT_EQ(injectRescues.directFocusCaptures.size(), 1U);
    EXPECT_EQ(injectRescues.directFocusCaptures.front(), target);
}

TEST_F(BrowserInjectTimeRescueTest, DirectFocusIntoASecureFieldFailsItsRecheck) {
    auto page = darkBrowserPage(desktop);
    const auto target = targetOf(page.app, page.window);
    page.ax.setDark(false);
    // The third value is an AXSecureTextField subrole; the identity recheck declines such a field
    // even though the decision came back accepted.
    injectRescues.directFocusDecision = BrowserDirectFocusRescueDecision::accepted(
        {desktop.accessibility().element(page.field), "AXTextField", std::string("AXSecureTextField")});

    std::string note;
    const auto verdict = rescue(target, false, note);

    EXPECT_FALSE(verdict.asSubstituted());
    EXPECT_TRUE(desktop.log().contains("browser_direct_focus_rescue"));
    // After the decline, the note holds the web-area search's detail rather than the direct
    // rescue's.
    EXPECT_EQ(desktop.log().last("browser_direct_focus_rescue")->field("decision"), "declined_identity_recheck");
    // Armed by default, the search follows; without a web area it finds nothing.
    EXPECT_EQ(note, "trigger=press_unresolved,root=none,wa_depth=-1,wa_mult=0,wa_choice=none,cands=0,best=0,"
                    "second=nil");
}

// With the locator in place and a dark page, the search finds no web area (root=none, wa_depth=-1,
// no candidates). The verdict is exhausted and dark, carries the window's role, and leaves the
// capture unchanged.
TEST_F(BrowserInjectTimeRescueTest, DarkPageIsExhaustedWithTheWindowsIdentity) {
    auto page = darkBrowserPage(desktop);
    const auto target = targetOf(page.app, page.window);
    useWebAreaLocator();

    const auto stage = revalidate(target);
    const auto& run = *stage->run;

    ASSERT_TRUE(run.browserReprobeVerdict.asExhausted());
    EXPECT_TRUE(run.browserReprobeVerdict.isDark());
    EXPECT_EQ(run.browserReprobeVerdict.asExhausted()->focusedRole, "AXWindow");
    EXPECT_EQ(run.pressReprobeLabel, "none");
    EXPECT_EQ(run.capture, target);
    EXPECT_EQ(run.browserRescueDetail,
              "trigger=press_unresolved,root=none,wa_depth=-1,wa_mult=0,wa_choice=none,cands=0,best=0,second=nil");
    // The log line's flag field reads B1 for a real, non-counterfactual run.
    EXPECT_EQ(desktop.log().last("browser_inject_rescue")->field("flag"), "B1");
}

// With terminalElectronChatBlindPasteEnabled off the rescue is unarmed. Only the
// no_focused_element decline yields the dark verdict; any other reason reads as notRun_flagOff,
// and the web-area search never starts.
TEST_F(BrowserInjectTimeRescueTest, UnarmedRescueGivesTheDarkVerdictOnlyFromADarkDecline) {
    setFlag("terminalElectronChatBlindPasteEnabled", false);
    auto page = darkBrowserPage(desktop);
    const auto target = targetOf(page.app, page.window);

    injectRescues.directFocusDecision = BrowserDirectFocusRescueDecision::declined("no_focused_element");
    std::string note;
    const auto dark = rescue(target, false, note);
    EXPECT_TRUE(dark.isDark());
    // The note carries the decline reason behind a declined_ prefix, with no search detail
    // appended.
    EXPECT_EQ(note, "direct=declined_no_focused_element,elapsed_ms=0");
    EXPECT_TRUE(injectRescues.webAreaSearches.empty());

    // A decline for a different reason, such as not_under_webarea, is not dark, so the unarmed
    // rescue reports the switch.
    injectRescues.directFocusDecision = BrowserDirectFocusRescueDecision::declined("not_under_webarea");
    EXPECT_EQ(rescue(target, false, note).telemetryLabel(), "notRun_flagOff");

    // A field captured at the press would be "resolved" when armed; unarmed every reason reads as the switch.
    auto field = browserPageField(desktop);
    EXPECT_EQ(rescue(targetOf(field.app, field.field), false, note).telemetryLabel(), "notRun_flagOff");
}

// With default flags the rescue is armed. Each row arranges a target the rescue must not serve and
// checks both its not-run label and that the note stays untouched.
TEST_F(BrowserInjectTimeRescueTest, NotRunReasonsWhenArmed) {
    struct Row {
        const char* name;
        std::function<FocusedElementCapture()> arrange;
        std::string label;
    };
    const std::vector<Row> rows = {
        {"safari",
         [this] {
             // The same fixture opened under Safari's bundle is outside the hosts served, so it
             // reads bundleMismatch.
             auto page = browserPageField(desktop, "com.apple.Safari");
             return targetOf(page.app, page.webArea);
         },
         "notRun_bundleMismatch"},
        {"field that still answers",
         [this] {
             auto page = browserPageField(desktop);
             return targetOf(page.app, page.field);
         },
         "notRun_pressTargetResolved"},
        {"browser not frontmost",
         [this] {
             auto page = darkBrowserPage(desktop);
             auto target = targetOf(page.app, page.window);
             // Opening a native text editor after the capture takes frontmost away from the
             // browser.
             platform::sim::fixtures::nativeTextEditor(desktop);
             return target;
         },
         "notRun_notFrontmost"},
        {"window switched",
         [this] {
             auto page = darkBrowserPage(desktop);
             auto target = targetOf(page.app, page.window);
             // Adding a second window and focusing it, in the same browser, reads as drift from
             // the press window.
             page.ax.setFocusedWindow(&page.ax.addWindow("Other", {{0, 0}, {500, 500}}));
             return target;
         },
         "notRun_windowDrift"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The preset "off" is the sentinel: any write by a not-run path would change it.
        std::string note = "off";
        EXPECT_EQ(rescue(row.arrange(), false, note).telemetryLabel(), row.label);
        EXPECT_EQ(note, "off");
    }
}

// Arms the dead-press-target rescue, the web-area locator and the reprobe rules for every test in
// this group.
class DeadPressTargetTest : public BrowserInjectTimeRescueTest {
protected:
    void SetUp() override {
        setFlag("browserDeadPressTargetRescueEnabled", true);
        useWebAreaLocator();
        useReprobeRules();
    }
};

// Recreates the press field and shifts the replacement down by 1.5 or 5.0 points. Only the shift
// within two points of the press frame is accepted as the same field.
TEST_F(DeadPressTargetTest, RecreatedFieldWithinTwoPointsIsTheSubstitute) {
    for (const double shift : {1.5, 5.0}) {
        SCOPED_TRACE(shift);
        auto page = browserPageField(desktop);
        const auto target = targetOf(page.app, page.field);
        // The capture still names the old element; `fresh` is the replacement the rescue must find
        // and match by its frame.
        auto& fresh = desktop.accessibility().recreate(page.field);
        auto frame = *fresh.frame();
        frame.origin.y += shift;
        fresh.setFrame(frame);

        const auto stage = revalidate(target);
        const auto& run = *stage->run;

        // A dead press target goes straight to the web-area search; the direct focus rescue is
        // never asked.
        EXPECT_TRUE(injectRescues.directFocusCaptures.empty());
        EXPECT_TRUE(run.browserRescueDetail.starts_with("trigger=dead_press_target,root=webarea,wa_depth="))
            << run.browserRescueDetail;
        if (shift < 2.0) {
            EXPECT_TRUE(run.browserRescueDetail.ends_with(",field_sig=match")) << run.browserRescueDetail;
            EXPECT_EQ(run.pressReprobeLabel, "browser_substituted");
            EXPECT_EQ(run.capture.element, desktop.accessibility().element(fresh));
            EXPECT_EQ(run.capture.provenance, FocusedElementCaptureProvenance::browserWebAreaFocusRescue);
            // Unlike the direct-focus substitute, this substitute carries no press window element.
            EXPECT_FALSE(run.capture.pressWindowElement);
            EXPECT_EQ(run.boxes.resolutionStage->value, TextInjectionResolutionStage::browserWebAreaRescue);
        } else {
            // A 5-point shift fails the field signature; the verdict is exhausted_webarea and the
            // capture stays the press target.
            EXPECT_TRUE(run.browserRescueDetail.ends_with(",field_sig=mismatch_or_missing")) << run.browserRescueDetail;
            EXPECT_EQ(run.browserReprobeVerdict.telemetryLabel(), "exhausted_webarea");
            EXPECT_EQ(run.capture, target);
        }
    }
}

// A destroyed press target is rescued only while its press window is known and still focused. Both
// failures report windowDrift, and the note names which one it was.
TEST_F(DeadPressTargetTest, PressWindowMustStillBeFocused) {
    auto page = browserPageField(desktop);
    auto target = targetOf(page.app, page.field);
    page.field.destroy();
    std::string note;

    auto withoutWindow = target;
    // Dropping the press window anchor aborts the rescue before any search.
    withoutWindow.pressWindowElement.reset();
    EXPECT_EQ(rescue(withoutWindow, false, note).telemetryLabel(), "notRun_windowDrift");
    EXPECT_EQ(note, "trigger=dead_press_target,aborted=no_press_window_anchor");

    // Focusing another window makes the anchor stale, which gives a different abort reason.
    page.ax.setFocusedWindow(&page.ax.addWindow("Other", {{0, 0}, {500, 500}}));
    EXPECT_EQ(rescue(target, false, note).telemetryLabel(), "notRun_windowDrift");
    EXPECT_EQ(note, "trigger=dead_press_target,aborted=press_window_drift");
}

TEST_F(BrowserInjectTimeRescueTest, PageFocusFoundUnderTheWebAreaIsTheSubstitute) {
    auto page = browserPageField(desktop);
    // The web area holds focus at the capture; the field takes focus only afterwards, so the press
    // target is the web area.
    page.webArea.focus();
    const auto target = targetOf(page.app, page.webArea);
    page.field.focus();
    useWebAreaLocator();

    const auto stage = revalidate(target);
    const auto& run = *stage->run;

    EXPECT_EQ(run.pressReprobeLabel, "browser_substituted");
    EXPECT_EQ(run.capture.element, desktop.accessibility().element(page.field));
    EXPECT_EQ(run.boxes.resolutionStage->value, TextInjectionResolutionStage::browserWebAreaRescue);
    // The search starts at the web area, finds it at depth 2 as the only one, and finds one
    // candidate.
    EXPECT_TRUE(run.browserRescueDetail.starts_with("trigger=press_unresolved,root=webarea,wa_depth=2,wa_mult=1,"
                                                    "wa_choice=single,cands=1,"))
        << run.browserRescueDetail;
    ASSERT_EQ(injectRescues.webAreaSearches.size(), 1U);
    // The one search was called with 12, 250 and a Duration of 40'000'000, the arguments this
    // configuration passes.
    EXPECT_EQ(injectRescues.webAreaSearches.front(), std::make_tuple(12, 250, concurrency::Duration(40'000'000)));
}

// With both blind-paste switches off, a dark page still gets a counterfactual rescue run for
// telemetry, but only for Chrome and only while the transport safety gate shadow is on. Either way
// the verdict stays notRun_flagOff and the capture is untouched.
TEST_F(BrowserInjectTimeRescueTest, ForcedRunForTelemetryOnlyForChromeWhileTheGateWatches) {
    struct Row {
        const char* name;
        std::string bundle;
        bool gate;
        bool forced;
    };
    const std::vector<Row> rows = {{"chrome, gate in shadow", "com.google.Chrome", true, true},
                                   {"chrome, gate off", "com.google.Chrome", false, false},
                                   {"brave, gate in shadow", "com.brave.Browser", true, false}};
    setFlag("terminalElectronChatBlindPasteEnabled", false);
    setFlag("browserDarkTreeBlindPasteEnabled", false);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setFlag("transportSafetyGateShadowEnabled", row.gate);
        // Each row builds a fresh dark page under its own bundle, with a 150 ms value passed to
        // the fixture.
        auto page = darkBrowserPage(desktop, std::chrono::milliseconds(150), row.bundle);
        const auto target = targetOf(page.app, page.window);
        // The log is cleared so last() reads this row's line and not the previous row's.
        desktop.log().clear();

        const auto stage = revalidate(target);
        const auto& run = *stage->run;

        EXPECT_EQ(run.browserReprobeVerdict.telemetryLabel(), "notRun_flagOff");
        // A shadow verdict exists exactly when the counterfactual run was forced.
        EXPECT_EQ(run.shadowVerdict.has_value(), row.forced);
        EXPECT_EQ(run.capture, target);
        EXPECT_EQ(run.pressReprobeLabel, "none");
        if (row.forced) {
            // The forced run searches from the window and logs its flag as B1_counterfactual;
            // otherwise the detail keeps its initial "off".
            EXPECT_TRUE(run.browserRescueDetail.starts_with("trigger=press_unresolved,root=window,"))
                << run.browserRescueDetail;
            EXPECT_EQ(desktop.log().last("browser_inject_rescue")->field("flag"), "B1_counterfactual");
        } else {
            EXPECT_EQ(run.browserRescueDetail, "off");
        }
    }
}

} // namespace
} // namespace orvane
