// The press-time snapshot and the blind browser decision: the blind paste taken before anything is activated, the
// fresh anchor that never gets one, the recorded fallback reason, and the counterfactual judged with the press role.

#include "PipelineTestSupport.h"

#include "orvane/injection/pipeline/PipelineEntryStage.h"
#include "orvane/injection/pipeline/PressTimeSnapshotStage.h"
#include "orvane/injection/pipeline/TargetRevalidationStage.h"
#include "orvane/injection/rescues/BrowserBlindPasteDecision.h"
#include "orvane/injection/rescues/NoInjectTimeRescues.h"
#include "orvane/injection/routes/SyntheticEventTag.h"

namespace orvane {
namespace {

using namespace testsupport;
using platform::sim::fixtures::browserPageField;
using platform::sim::fixtures::darkBrowserPage;

// Runs the entry, re-validation and press-time snapshot stages by hand on a StageRun. The decision
// returned by the snapshot stage, and the diagnostics it writes, can then be read without any
// delivery taking place.
class PressTimeSnapshotStageTest : public PipelineTestBase {
protected:
    // The landed dark-tree rule, and a blind browser guard that finds the window's title unchanged.
    void useDarkTreeRule() {
        // Forwards to the real darkTreeFallback with the fixture's defaults and an empty
        // WebChatHosts. The tests therefore judge that decision on whatever snapshot the stage
        // hands over, and darkTreeSnapshots records what it was given.
        injectRescues.darkTreeRule = [this](const PressTimeSnapshot& snapshot) {
            return BrowserBlindPasteDecision::darkTreeFallback(snapshot, defaults, WebChatHosts{});
        };
        // Reset to a disengaged optional on every call, so each test using the rule starts with no
        // title drift recorded.
        injectRescues.titleDrift = std::optional<std::string>();
    }

    // Keeps the owning StageRun next to the decision, because the diagnostics and run fields read
    // after the snapshot live in that run.
    struct Snapshot {
        std::unique_ptr<StageRun> stage;
        std::optional<BrowserBlindPasteDecision> decision;
    };
    // Runs the stages in pipeline order. An empty result from entry or re-validation means the run
    // goes on, so both are expected empty before the snapshot. With EXPECT rather than ASSERT, the
    // snapshot is still taken if one of them ended the run.
    Snapshot snapshot(InjectionRequest request) {
        Snapshot taken{stageRun(std::move(request)), std::nullopt};
        const auto environment = this->environment();
        EXPECT_FALSE(enterPipeline(environment, *taken.stage->run));
        EXPECT_FALSE(revalidateTarget(environment, *taken.stage->run));
        taken.decision = takePressTimeSnapshot(environment, *taken.stage->run);
        return taken;
    }

    // A missing blind_fallback key comes back as nullopt. This lets the tests tell "no reason
    // recorded" apart from a recorded reason such as off.
    std::optional<std::string> blindFallback(const Snapshot& taken) {
        const auto& values = taken.stage->run->boxes.captureDiag->values;
        const auto found = values.find("blind_fallback");
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

TEST_F(PressTimeSnapshotStageTest, DarkPageWithADecisionIsPastedBlindBeforeAnyActivation) {
    useDarkTreeRule();
    auto page = darkBrowserPage(desktop);
    std::vector<std::string> sunk;
    // Both the sink and the Cmd-V tag are checked below, so the text has to reach the page through
    // the tagged synthetic paste and nowhere else.
    auto request = pressRequestFor("Привет из диктовки", targetOf(page.app, page.window));
    request.onRenderedText = [&sunk](const std::string& text) { sunk.push_back(text); };

    // The whole inject path is used rather than the snapshot helper, so that the method, the
    // resolution stage and the posted events of the finished run can be seen.
    const auto result = inject(std::move(request));

    EXPECT_EQ(result.method, TextInjectionMethod::blindBrowserPaste);
    EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::guardedFinal);
    EXPECT_EQ(sunk, std::vector<std::string>{"Привет из диктовки"});
    // Exactly one Cmd-V was posted, and it carries the synthetic event tag.
    EXPECT_EQ(commandVTags(), std::vector<std::optional<std::int64_t>>{kSyntheticEventTag});
    // No workspace.activate call at all: the blind paste went out before any activation step.
    EXPECT_EQ(desktop.callLog().count("workspace.activate"), 0U);
    // The dark-tree rule was consulted exactly once. The snapshot it judged records the captured
    // window's role, a stable forced-paste window, frontmost at the press, and a dark re-probe
    // verdict.
    ASSERT_EQ(injectRescues.darkTreeSnapshots.size(), 1U);
    const auto& judged = injectRescues.darkTreeSnapshots.front();
    EXPECT_EQ(judged.pressRole, "AXWindow");
    EXPECT_TRUE(judged.forcedPasteWindowStable);
    EXPECT_TRUE(judged.isFrontmostAtPress);
    EXPECT_TRUE(judged.browserReprobeVerdict.isDark());
}

TEST_F(PressTimeSnapshotStageTest, FreshAnchorNeverAsksForABlindPaste) {
    useDarkTreeRule();
    auto page = darkBrowserPage(desktop);
    auto request = requestFor("Привет", targetOf(page.app, page.window));
    // A fresh anchor makes the stage return no decision and consult neither the cold-tab nor the
    // dark-tree rule. It still reports stable continuity and a focused press window.
    request.anchor = InjectionAnchor::fresh(1);

    const auto taken = snapshot(std::move(request));

    EXPECT_FALSE(taken.decision);
    EXPECT_TRUE(injectRescues.coldTabSnapshots.empty());
    EXPECT_TRUE(injectRescues.darkTreeSnapshots.empty());
    EXPECT_FALSE(blindFallback(taken));
    EXPECT_EQ(taken.stage->run->continuity, TerminalBlindPreactivationContinuity::stable);
    EXPECT_TRUE(taken.stage->run->pressWindowFocused);
}

TEST_F(PressTimeSnapshotStageTest, ChromiumBrowserWithoutADecisionRecordsWhy) {
    // The blocked rule always answers blocked_press_role, so the recorded reason shows which path
    // filled it. The first row takes the rule's answer; the second records off because its
    // dark-tree switch is false; the third, another bundle, records nothing.
    injectRescues.darkTreeBlockedRule = [](const PressTimeSnapshot&) { return std::string("blocked_press_role"); };
    struct Row {
        const char* name;
        std::string bundle;
        bool darkTreeSwitch;
        std::optional<std::string> fallback;
    };
    const std::vector<Row> rows = {{"chrome", "com.google.Chrome", true, "blocked_press_role"},
                                   {"chrome, dark tree off", "com.google.Chrome", false, "off"},
                                   {"safari", "com.apple.Safari", true, std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The flag is set on every row because it persists across iterations of the same fixture.
        setFlag("browserDarkTreeBlindPasteEnabled", row.darkTreeSwitch);
        auto page = browserPageField(desktop, row.bundle);

        const auto taken = snapshot(pressRequestFor("Привет", targetOf(page.app, page.field)));

        EXPECT_FALSE(taken.decision);
        EXPECT_EQ(blindFallback(taken), row.fallback);
    }
}

// With both flags clear the counterfactual stays off. Either the shadow gate or the inject-time
// rescue flag alone makes the stage ask the cold-tab blocked rule. That rule's answer names the
// field's AXTextArea press role.
TEST_F(PressTimeSnapshotStageTest, CounterfactualIsOffUnlessTheRescueOrTheGateIsOn) {
    injectRescues.coldTabBlockedRule = [](const PressTimeSnapshot& snapshot) {
        return "judged_" + snapshot.pressRole.value_or("nil");
    };
    auto page = browserPageField(desktop);
    const auto target = targetOf(page.app, page.field);

    EXPECT_EQ(snapshot(requestFor("Привет", target)).stage->run->blindCounterfactual, "off");
    setFlag("transportSafetyGateShadowEnabled", true);
    EXPECT_EQ(snapshot(requestFor("Привет", target)).stage->run->blindCounterfactual, "judged_AXTextArea");
    // The shadow gate is cleared before the rescue flag is set, so the third check proves the
    // rescue flag suffices on its own.
    setFlag("transportSafetyGateShadowEnabled", false);
    setFlag("browserInjectTimeRescueEnabled", true);
    EXPECT_EQ(snapshot(requestFor("Привет", target)).stage->run->blindCounterfactual, "judged_AXTextArea");
}

TEST_F(PressTimeSnapshotStageTest, CounterfactualJudgesASubstituteByTheRoleSeenAtThePress) {
    setFlag("transportSafetyGateShadowEnabled", true);
    injectRescues.coldTabBlockedRule = [](const PressTimeSnapshot& snapshot) {
        return "judged_" + snapshot.pressRole.value_or("nil");
    };
    useWebAreaLocator();
    auto page = browserPageField(desktop);
    // The web area has the focus when the target is captured, and the field takes it afterwards.
    // Re-validation therefore substitutes the field.
    page.webArea.focus();
    const auto target = targetOf(page.app, page.webArea);
    page.field.focus();

    const auto taken = snapshot(pressRequestFor("Привет", target));

    EXPECT_EQ(taken.stage->run->pressReprobeLabel, "browser_substituted");
    // The counterfactual carries AXWebArea, the role at the press, even though the last snapshot
    // handed to the cold-tab rule carries the substitute's AXTextArea.
    EXPECT_EQ(taken.stage->run->blindCounterfactual, "judged_AXWebArea");
    ASSERT_FALSE(injectRescues.coldTabSnapshots.empty());
    EXPECT_EQ(injectRescues.coldTabSnapshots.back().pressRole, "AXTextArea");
}

TEST_F(PressTimeSnapshotStageTest, CounterfactualTakesTheForcedRunsVerdict) {
    // With both blind-paste switches off, the run's own re-probe verdict is notRun_flagOff. A
    // shadow verdict still exists, and the counterfactual is judged on that shadow verdict's
    // label.
    setFlag("terminalElectronChatBlindPasteEnabled", false);
    setFlag("browserDarkTreeBlindPasteEnabled", false);
    setFlag("transportSafetyGateShadowEnabled", true);
    injectRescues.coldTabBlockedRule = [](const PressTimeSnapshot& snapshot) {
        return "judged_" + snapshot.browserReprobeVerdict.telemetryLabel();
    };
    auto page = darkBrowserPage(desktop);

    const auto taken = snapshot(requestFor("Привет", targetOf(page.app, page.window)));

    // Asserted first, because shadowVerdict is dereferenced below.
    ASSERT_TRUE(taken.stage->run->shadowVerdict);
    EXPECT_EQ(taken.stage->run->browserReprobeVerdict.telemetryLabel(), "notRun_flagOff");
    EXPECT_EQ(taken.stage->run->blindCounterfactual, "judged_" + taken.stage->run->shadowVerdict->telemetryLabel());
}

// The application as it runs before the rescues are in place: no rescue answers.
class WithoutRescuesTest : public PipelineTestBase {
protected:
    // A rescue set that gives no answer, handed to the bare pipeline and through it to the bare
    // service.
    NoInjectTimeRescues none;
    TextInjectionPipeline bare{ports, defaults, rescues, none, delivery};
    // Service wired to the bare pipeline. Elements are identified as "node-" followed by their
    // node number, and every menu-owner proof is accepted.
    std::shared_ptr<TextInjectionService> bareService = std::make_shared<TextInjectionService>(
        ports, TextInjectionService::Collaborators{defaults, rescues, bare, delivery, {}, {}},
        [](const platform::AXElement& element) -> std::optional<std::string> {
            return "node-" + std::to_string(element.node());
        },
        [](const BrowserMenuOwnerProof&, const FocusedElementCapture&) { return true; });
};

TEST_F(WithoutRescuesTest, BrowserTargetIsNeitherSubstitutedNorPastedBlind) {
    // Covers both browser cases: a dark page whose window was captured, and a web area captured
    // before the focus moved on to the field.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark page" : "web area captured");
        auto page = dark ? darkBrowserPage(desktop) : browserPageField(desktop);
        if (!dark) {
            page.webArea.focus();
        }
        const auto target = dark ? targetOf(page.app, page.window) : targetOf(page.app, page.webArea);
        if (!dark) {
            page.field.focus();
        }
        auto stage = stageRun(pressRequestFor("Привет", target));
        // Points the run's service box at the bare service so the stages consult it rather than
        // the fixture's own.
        stage->run->boxes.service = bareService.get();
        const PipelineEnvironment bareEnvironment{
            {DeliveryContext::from(ports, defaults), delivery, none, *bareService}, rescues};
        ASSERT_FALSE(enterPipeline(bareEnvironment, *stage->run));
        ASSERT_FALSE(revalidateTarget(bareEnvironment, *stage->run));
        // Without rescues the snapshot gives no decision, the capture stays the target, and the
        // verdict is not a substitution.
        EXPECT_FALSE(takePressTimeSnapshot(bareEnvironment, *stage->run));
        EXPECT_EQ(stage->run->capture, target);
        EXPECT_FALSE(stage->run->browserReprobeVerdict.asSubstituted());

        // The same request through the bare service's full inject. It must not be a blind paste,
        // must record blind_fallback as off, and must leave no blind_mode in the trace.
        const auto result = run(bareService->inject(pressRequestFor("Привет", target)));

        EXPECT_NE(result.method, TextInjectionMethod::blindBrowserPaste) << result.debugDescription;
        EXPECT_EQ(result.captureDiag->at("blind_fallback"), "off");
        EXPECT_FALSE(result.verificationTrace && result.verificationTrace->contains("blind_mode"));
    }
}

} // namespace
} // namespace orvane
