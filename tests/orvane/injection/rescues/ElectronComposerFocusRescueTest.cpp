/*
 * Tests the rescue that, for a supported Electron chat, looks for a writable composer and decides
 * whether to focus it. The search walks up from the captured element, or starts at the application
 * root when nothing was captured. Each attempt takes a target, a write mode and two
 * out-parameters, a tree probe and a geometry summary, which it overwrites and which the tests
 * read afterwards. An outcome is either an attempt, with candidate, strategy, window, write
 * disposition, study and credibility, or a named not-applicable reason. The cases cover refused
 * targets, the visibility gate, the depth cap, the off-screen veto, probe kinds and the direct
 * composer probe.
 */
#include "orvane/injection/rescues/ElectronComposerFocusRescue.h"
#include "RescueTestSupport.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using Mode = ElectronComposerFocusRescue::WriteMode;
using Kind = ComposerTreeProbe::Kind;

// The default bundle for the helpers, and one the rescue serves, including its landmark rule.
constexpr std::string_view kClaude = "com.anthropic.claudefordesktop";

class ElectronComposerFocusRescueTest : public testsupport::RescueTestBase {
protected:
    // Built on the base fixture's AX access, screens, clock, defaults and logger, so flags,
    // screens and log lines set in a test reach it.
    ElectronComposerFocusRescue rescue{ax, desktop.screens(), time, defaults, logger()};
    ComposerTreeProbe probe;
    AXGeoProbeSummary summary;

    // Trust is on by default so probes read the tree. One test turns it off to get the untrusted
    // kind.
    void SetUp() override { desktop.permissions().setAccessibilityTrusted(true); }

    // Turns the fixture's dark state off, so the tree is readable unless a test darkens it.
    fixtures::ChatApp chat(std::string_view bundle = kClaude) {
        auto app = fixtures::webRuntimeChat(desktop, 0ms, bundle);
        app.ax.setDark(false);
        return app;
    }
    // A null captured node leaves the captured element and role empty, which sends the rescue down
    // the application-root strategy.
    ElectronComposerFocusRescue::Target targetOf(const fixtures::ChatApp& app, const platform::sim::SimAXNode* captured,
                                                 std::string_view bundle = kClaude) {
        ElectronComposerFocusRescue::Target target;
        target.bundle = std::string(bundle);
        target.pid = app.app.pid;
        if (captured) {
            target.captured = elementOf(*captured);
            target.capturedRole = captured->role();
        }
        return target;
    }
    FocusRescueAttemptOutcome attempt(const ElectronComposerFocusRescue::Target& target, Mode mode = Mode::write) {
        return rescue.attempt(target, mode, probe, summary);
    }
};

TEST_F(ElectronComposerFocusRescueTest, FromTheCapturedContainerTheWalkUpFindsAndFocusesTheComposer) {
    auto app = chat();
    app.window.focus();
    const auto outcome = attempt(targetOf(app, &app.container));
    // Streams the not-applicable reason on failure so the cause shows in the test output.
    ASSERT_TRUE(outcome.asAttempt()) << *outcome.notApplicableReason();
    const auto& found = *outcome.asAttempt();
    EXPECT_EQ(found.candidate, elementOf(app.composer));
    EXPECT_EQ(found.strategy, "walk_up");
    EXPECT_EQ(found.frozenWindow, elementOf(app.window));
    EXPECT_EQ(found.candidateRole, "AXTextArea");
    // Walking up from the container reaches the text area in the same window and focuses it. The
    // study shows focus going from false to true.
    EXPECT_TRUE(found.writeDisposition.succeeded());
    EXPECT_EQ(found.study.focusedBefore, AXGeoTri::f);
    EXPECT_EQ(found.study.focusedAfter, AXGeoTri::t);
    EXPECT_EQ(found.study.enabled, AXGeoTri::t);
    EXPECT_TRUE(found.credibility.isPlausible());
    EXPECT_TRUE(app.composer.isFocused());
    EXPECT_EQ(probe.kind, Kind::cold); // the capture held a container
    EXPECT_EQ(summary.selected->role, "AXTextArea");
    EXPECT_EQ(summary.nWritable, 1);
    // The composer was lowered to 0.25, and nothing lowered is left unrestored afterwards.
    EXPECT_TRUE(ax.lowered(elementOf(app.composer), 0.25f));
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(ElectronComposerFocusRescueTest, WithoutACapturedElementTheApplicationRootIsSearched) {
    auto app = chat("com.openai.codex");
    const auto outcome = attempt(targetOf(app, nullptr, "com.openai.codex"));
    ASSERT_TRUE(outcome.asAttempt());
    // With no captured element, the search starts at the root and freezes the application's
    // focused window.
    EXPECT_EQ(outcome.asAttempt()->strategy, "app_root");
    EXPECT_EQ(outcome.asAttempt()->frozenWindow, elementOf(app.window)); // the application's focused window
    EXPECT_EQ(probe.kind, Kind::alive);
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(ElectronComposerFocusRescueTest, TargetsTheRescueDoesNotServe) {
    auto slack = chat("com.tinyspeck.slackmacgap");
    // Clears the log so the count that follows covers only this attempt.
    desktop.callLog().clear();
    EXPECT_EQ(*attempt(targetOf(slack, &slack.container, "com.tinyspeck.slackmacgap")).notApplicableReason(),
              "unsupported_bundle");
    // An unsupported bundle is turned away before any AX read, so the probe never runs.
    EXPECT_EQ(desktop.callLog().count("ax.read"), 0u);
    EXPECT_EQ(probe.kind, Kind::notRun);

    auto app = chat();
    auto landmark = targetOf(app, &app.composer);
    // For Claude, the main-landmark subrole is checked before the captured text role, so it wins
    // even on the composer.
    landmark.capturedSubrole = "AXLandmarkMain";
    EXPECT_EQ(*attempt(landmark).notApplicableReason(), "landmark_main");
    landmark.bundle = "com.openai.chat"; // the landmark rule is Claude's alone
    EXPECT_EQ(*attempt(landmark).notApplicableReason(), "captured_role_text");
    // The boolean entry point returns false for a target that is not applicable.
    EXPECT_FALSE(rescue.rescueFocus(targetOf(app, &app.composer), probe, summary));
}

TEST_F(ElectronComposerFocusRescueTest, TheVisibilityGateDecidesWhetherAZeroSizedAreaIsTaken) {
    auto app = chat();
    // A zero-sized composer next to a sized text area one group deeper.
    app.composer.setFrame({{340, 780}, {0, 0}});
    auto& inner = app.composer.parent()->addChild("AXGroup").addChild("AXTextArea").makeText();
    inner.setFrame({{340, 700}, {700, 60}});
    // With the gate off, the degenerate composer is still taken. It is counted once as degenerate.
    ASSERT_TRUE(rescue.rescueFocus(targetOf(app, nullptr), probe, summary));
    EXPECT_TRUE(app.composer.isFocused());
    EXPECT_EQ(summary.nDegen, 1);
    EXPECT_FALSE(summary.gateOn);

    // With the gate on, the zero-sized area is passed over for the sized one. Both stay counted as
    // writable, so the count is two.
    setFlag(injection_flag_key::electronComposerVisibilityGate, true);
    const auto gated = attempt(targetOf(app, nullptr));
    ASSERT_TRUE(gated.asAttempt());
    EXPECT_EQ(gated.asAttempt()->candidate, elementOf(inner));
    EXPECT_EQ(summary.nDegen, 1);
    EXPECT_EQ(summary.nWritable, 2);
    EXPECT_TRUE(summary.gateOn);
}

TEST_F(ElectronComposerFocusRescueTest, AComposerFifteenLevelsDownIsNotEntered) {
    auto& process = desktop.launchFrontmost({.bundleIdentifier = std::string(kClaude)});
    auto& appAx = desktop.accessibility().app(process.pid);
    auto& window = appAx.addWindow("w", {{0, 0}, {800, 600}});
    auto* node = &window;
    // Depth 1 to 14 are groups, so the text area sits at depth 15 and is never reached.
    for (int depth = 1; depth < 15; ++depth) {
        node = &node->addChild("AXGroup");
    }
    node->addChild("AXTextArea").makeText(); // depth 15 below the window
    ElectronComposerFocusRescue::Target target{std::string(kClaude), process.pid, elementOf(window),
                                               std::string("AXWindow"), std::nullopt};
    // The failure is logged at error level, saying the depth cap was hit and the window was
    // resolved.
    EXPECT_EQ(*attempt(target).notApplicableReason(), "no_writable_found");
    const auto line = desktop.log().last("Focus rescue: no writable composer found");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("hit_depth_cap"), "true");
    EXPECT_EQ(line->field("window_resolved"), "true");
    EXPECT_EQ(line->field("s2"), "true");
    EXPECT_EQ(line->level, platform::LogLevel::error);
}

TEST_F(ElectronComposerFocusRescueTest, AnOffScreenComposerIsVetoedOnlyUnderTheEnforcePolicy) {
    desktop.screens().setScreens({platform::sim::SimScreens::standardScreen(1440, 900),
                                  platform::sim::SimScreens::standardScreen(1920, 1080, {1440, 0})});
    auto app = chat();
    // 5000,3000 lies outside both the 1440x900 display and the 1920x1080 one at x 1440, in either
    // coordinate direction.
    app.composer.setFrame({{5000, 3000}, {700, 60}}); // beyond both displays, either way up
    struct Case {
        Mode mode;
        bool written;
        bool veto;
    };
    // Each case gives a mode and whether it should focus or veto. Write still writes, no-write
    // never writes, and write-unless-vetoed skips with a veto.
    for (const auto& c : {Case{Mode::write, true, false}, Case{Mode::noWrite, false, false},
                          Case{Mode::writeUnlessVetoed, false, true}}) {
        // Labels any failure with the mode's number.
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Refocuses the window each pass, because the write case leaves the composer focused.
        app.window.focus();
        const auto outcome = attempt(targetOf(app, &app.container), c.mode);
        ASSERT_TRUE(outcome.asAttempt());
        const auto& found = *outcome.asAttempt();
        // Credibility flags the geometry in every mode, so the mode alone decides the write.
        EXPECT_EQ(found.credibility.reasons(), (std::vector<std::string>{"geometry_offscreen"}));
        EXPECT_EQ(found.geo->onScreen, AXGeoOnScreen::offscreenBoth);
        EXPECT_EQ(found.writeDisposition.isPerformed(), c.written);
        EXPECT_EQ(found.writeDisposition.isSkippedVeto(), c.veto);
        EXPECT_EQ(app.composer.isFocused(), c.written);
        EXPECT_EQ(found.study.focusedAfter, c.written ? AXGeoTri::t : AXGeoTri::n);
    }
    // Screens are listed as width x height @ origin, joined by semicolons.
    EXPECT_EQ(summary.screens, "1440x900@0,0;1920x1080@1440,0");
    // The last pass was the enforcing mode, so the skip log names the veto.
    EXPECT_EQ(desktop.log().last("Focus rescue write skipped")->field("mode"), "enforce_veto");
    // On the second display the same composer is credible.
    app.composer.setFrame({{2000, 300}, {700, 60}});
    const auto onSecond = attempt(targetOf(app, &app.container), Mode::writeUnlessVetoed);
    EXPECT_TRUE(onSecond.asAttempt()->credibility.isPlausible());
    EXPECT_TRUE(onSecond.asAttempt()->writeDisposition.succeeded());
    // Maps paste-policy states to write modes.
    EXPECT_EQ(ElectronComposerFocusRescue::writeModeFor(ElectronPastePolicyState::abNoWrite), Mode::noWrite);
    EXPECT_EQ(ElectronComposerFocusRescue::writeModeFor(ElectronPastePolicyState::enforceFailOpen),
              Mode::writeUnlessVetoed);
}

TEST_F(ElectronComposerFocusRescueTest, TheTreeProbeTellsUntrustedDeadColdAndAlive) {
    auto app = chat();
    app.window.focus();
    desktop.permissions().setAccessibilityTrusted(false);
    // Only the probe kind matters here, so the outcome is discarded.
    static_cast<void>(attempt(targetOf(app, &app.container)));
    EXPECT_EQ(probe.kind, Kind::untrusted);
    desktop.permissions().setAccessibilityTrusted(true);

    // A non-text capture under the live container reads as alive.
    auto& button = app.container.addChild("AXButton");
    static_cast<void>(attempt(targetOf(app, &button)));
    EXPECT_EQ(probe.kind, Kind::alive);

    // A dark window still yields roles, so the probe reads cold rather than dead.
    app.ax.setDark(true, &app.window);
    EXPECT_EQ(*attempt(targetOf(app, &app.window)).notApplicableReason(), "no_writable_found");
    EXPECT_EQ(probe.kind, Kind::cold);
    EXPECT_FALSE(probe.rolesSeenEmpty);

    // A hung application answers nothing. No roles are seen, AX errors are counted and the probe
    // reads dead.
    app.ax.setHung(true);
    EXPECT_EQ(*attempt(targetOf(app, &app.window)).notApplicableReason(), "no_writable_found");
    EXPECT_EQ(probe.kind, Kind::dead);
    EXPECT_TRUE(probe.rolesSeenEmpty);
    EXPECT_GT(probe.axErrorCount, 0);
}

TEST_F(ElectronComposerFocusRescueTest, TheDirectProbeReadsTheComposerInItsWindow) {
    auto& process = desktop.launchFrontmost({.bundleIdentifier = std::string(kClaude)});
    auto& appAx = desktop.accessibility().app(process.pid);
    auto& window = appAx.addWindow("w", {{100, 100}, {800, 600}});
    auto& field = window.addChild("AXTextArea").makeText();
    // Window y runs 100 to 700 and the field 560 to 600, so the gap is 700 minus 600, or 100. The
    // width ratio is 600 over 800, or 0.75.
    field.setFrame({{200, 560}, {600, 40}}).setPlaceholder("Reply…").set("AXIdentifier", platform::AXValue("prompt"));
    const auto result =
        rescue.probeDirectComposer(elementOf(field), process.pid, std::string("AXTextArea"), std::nullopt);
    EXPECT_EQ(result.status, DirectComposerProbeResult::Status::ran);
    EXPECT_EQ(result.verdict, ElectronLandingDirectComposerProbe::Verdict::composerLike);
    EXPECT_EQ(result.geoToken, "elem=600x40,win=800x600,gap=100,wR=0.75");
    EXPECT_EQ(result.onScreen, AXGeoOnScreen::onscreen);
    EXPECT_EQ(result.negativeVeto, "none");
    EXPECT_TRUE(result.hasPlaceholder);
    EXPECT_EQ(result.identifier, "prompt");
    EXPECT_TRUE(ax.unrestored().empty());

    // Without an element the probe is skipped before any read.
    EXPECT_EQ(rescue.probeDirectComposer(std::nullopt, process.pid, std::nullopt, std::nullopt).status,
              DirectComposerProbeResult::Status::skippedNoElement);
    // A refused messaging timeout skips the probe, and both geometry parts are left as dashes.
    field.setRefusesMessagingTimeout(true);
    const auto refused = rescue.probeDirectComposer(elementOf(field), process.pid, std::nullopt, std::nullopt);
    EXPECT_EQ(refused.status, DirectComposerProbeResult::Status::skippedTimeout);
    EXPECT_EQ(refused.geoToken, "elem=-,win=-");
}

} // namespace
} // namespace orvane
