/*
 * Tests InjectionRescueServices both through its InjectTimeRescues seam and directly. The seam
 * cases cover finding and preferring web areas, the direct focus rescue, the re-probe entry rules,
 * frame geometry, title drift and role classes. The composer rescue cases check that its probe and
 * geometry summary are filled only when it walked the tree, and that they are reset otherwise.
 * Other cases cover web chat hosts read from the process info and Electron policy decisions. The
 * Safari operations are checked for skipping a capture whose element belongs to this application's
 * own process. All state comes from RescueTestBase, including the simulated desktop and the
 * services object.
 */
#include "RescueTestSupport.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

class InjectionRescueServicesTest : public testsupport::RescueTestBase {};

// The delivery's seam forwards to the rescue units over this application's ports: the web areas of a window and the
// one holding the focus, the direct focus rescue, the re-probe rules and the geometry tests.
TEST_F(InjectionRescueServicesTest, TheDeliverysSeamAnswersWithTheRescueUnits) {
    auto page = fixtures::browserPageField(desktop);
    // The panel is larger than the page's web area, so preferring the page's area shows that
    // holding the focus wins over size.
    auto& panel = page.window.addChild("AXWebArea").setFrame({{0, 0}, {2000, 2000}}); // a larger side panel
    panel.addChild("AXTextArea").makeText("panel notes");
    InjectTimeRescues& seam = services;
    const auto app = desktop.accessibility().applicationElement(page.app.pid);
    const auto areas = seam.locateWebAreas(elementOf(page.window), elementOf(page.field), 12, 250, 40ms);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(seam.preferredWebArea(areas)->element, elementOf(page.webArea)) << "the focus outweighs the size";
    // With no focused element and zero for the fourth argument, no web areas are returned.
    EXPECT_TRUE(seam.locateWebAreas(elementOf(page.window), std::nullopt, 12, 0, 40ms).empty());

    // A press capture with only a pid, a window and a Chromium bundle, so the rescue must find the
    // field itself under the web area.
    FocusedElementCapture press;
    press.processIdentifier = page.app.pid;
    press.pressWindowElement = elementOf(page.window);
    press.bundleIdentifier = std::string(fixtures::kChrome);
    const auto policy = RescueBundlePolicy::chromium();
    const auto direct =
        seam.evaluate(app, elementOf(page.window), press, policy.requireUnderWebArea, policy.deniedRoleDescriptions);
    ASSERT_TRUE(direct.asAccepted()) << direct.declineReason();
    EXPECT_EQ(direct.asAccepted()->candidate, elementOf(page.field));
    // The rescue leaves no unrestored accessibility changes behind.
    EXPECT_TRUE(ax.unrestored().empty());

    // A resolved Telegram text area and an unresolved Slack window each have an entry reason; a
    // resolved Slack text area has none.
    EXPECT_EQ(seam.entryReason(std::string("ru.keepcoder.Telegram"), std::string("AXTextArea")),
              PostFinalizationReprobeRuntime::EntryReason::telegramResolvedTextTarget);
    EXPECT_EQ(seam.entryReason(std::string("com.tinyspeck.slackmacgap"), std::string("AXWindow")),
              PostFinalizationReprobeRuntime::EntryReason::unresolvedPressTarget);
    EXPECT_FALSE(seam.entryReason(std::string("com.tinyspeck.slackmacgap"), std::string("AXTextArea")));
    EXPECT_TRUE(seam.isTelegramFieldTarget(std::string("ru.keepcoder.Telegram"), std::nullopt));
    const platform::Rect window{{0, 0}, {800, 600}};
    // A 1.5 point shift is within the tolerance of 2, and a 5 point shift is outside it.
    EXPECT_TRUE(seam.framesNearlyEqual(platform::Rect{{10, 10}, {100, 20}}, platform::Rect{{11.5, 10}, {100, 20}}, 2));
    EXPECT_FALSE(seam.framesNearlyEqual(platform::Rect{{10, 10}, {100, 20}}, platform::Rect{{15, 10}, {100, 20}}, 2));
    EXPECT_TRUE(seam.framesAreUsable(platform::Rect{{10, 500}, {300, 30}}, window));
    EXPECT_FALSE(seam.framesAreUsable(std::nullopt, window));
    EXPECT_EQ(seam.windowTitleDriftReason(std::string("Chat - Google Chrome"), std::string("Chat - Google Chrome")),
              std::nullopt);
    // Differing titles give the drift label, and identical titles give none.
    EXPECT_EQ(seam.windowTitleDriftReason(std::string("Chat"), std::string("Other")), "title_drift");
    EXPECT_TRUE(seam.browserModalContainerRoles().contains("AXSheet"));
    EXPECT_EQ(seam.roleClass(std::string(fixtures::kChrome), std::string("AXWebArea")), "trigger_role");
    // A null stimulus gives the default report.
    EXPECT_EQ(seam.readResultAtInject(nullptr), ChromiumWarmStimulusReport{});
}

// The composer rescue hands its geometry summary over only when it walked the tree.
TEST_F(InjectionRescueServicesTest, TheComposerRescueReportsTheTreeOnlyWhenItWalkedIt) {
    desktop.permissions().setAccessibilityTrusted(true);
    auto chat = fixtures::webRuntimeChat(desktop, 0ms, "com.anthropic.claudefordesktop");
    chat.ax.setDark(false);
    InjectTimeRescues& seam = services;
    // The probe starts in a non-default state so the test can see the attempt overwrite it.
    ComposerTreeProbe probe{ComposerTreeProbe::Kind::dead, 7, true};
    std::optional<AXGeoProbeSummary> summary = AXGeoProbeSummary{};
    const auto found =
        seam.attempt(std::string("com.anthropic.claudefordesktop"), chat.app.pid, elementOf(chat.window),
                     std::string("AXWindow"), std::nullopt, InjectTimeRescues::FocusWriteMode::noWrite, probe, summary);
    ASSERT_TRUE(found.asAttempt());
    EXPECT_TRUE(found.asAttempt()->writeDisposition.isSkippedNoWrite());
    EXPECT_EQ(probe.kind, ComposerTreeProbe::Kind::cold) << "captured as a window";
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->nWritable, 1);
    EXPECT_EQ(summary->selected->role, "AXTextArea");

    // When the capture is already a text role the rescue does not apply. It resets the probe to
    // its default and clears the summary, so stale data from the first call is not reported.
    const auto captured =
        seam.attempt(std::string("com.anthropic.claudefordesktop"), chat.app.pid, elementOf(chat.composer),
                     std::string("AXTextArea"), std::nullopt, InjectTimeRescues::FocusWriteMode::write, probe, summary);
    EXPECT_EQ(*captured.notApplicableReason(), "captured_role_text");
    EXPECT_EQ(probe, ComposerTreeProbe{});
    EXPECT_FALSE(summary);

    EXPECT_TRUE(seam.rescueFocus(std::string("com.anthropic.claudefordesktop"), chat.app.pid, elementOf(chat.window),
                                 std::string("AXWindow"), std::nullopt, probe, summary));
    EXPECT_TRUE(summary);
    // For a bundle the rescue does not cover, the probe goes back to notRun and the summary is
    // cleared.
    EXPECT_FALSE(seam.rescueFocus(std::string("com.tinyspeck.slackmacgap"), chat.app.pid, elementOf(chat.window),
                                  std::string("AXWindow"), std::nullopt, probe, summary));
    EXPECT_EQ(probe.kind, ComposerTreeProbe::Kind::notRun);
    EXPECT_FALSE(summary);
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(InjectionRescueServicesTest, InjectTimeOperationsBindTheirPoliciesHostsAndOwnProcess) {
    auto page = fixtures::browserPageField(desktop);
    // The repository's placeholders are the baked hosts of this build.
    desktop.process().setInfoValue(std::string(WebChatHosts::kComHostInfoKey), platform::PropertyValue("alpha.com"));
    desktop.process().setInfoValue(std::string(WebChatHosts::kAiHostInfoKey), platform::PropertyValue("beta.ai"));
    InjectionRescueServices baked{
        {time, ax, desktop.workspace(), desktop.screens(), desktop.crypto(), desktop.process(), defaults, logger()}};
    EXPECT_EQ(baked.webChatHosts().hosts, (std::vector<std::string>{"alpha.com", "beta.ai"}));
    PressTimeSnapshot snapshot{.pid = page.app.pid,
                               .bundleID = std::string(fixtures::kChrome),
                               .pressRole = std::string("AXWindow"),
                               .windowTitle = std::string("Beta - Google Chrome"),
                               .forcedPasteWindowStable = true,
                               .isFrontmostAtPress = true,
                               .browserReprobeVerdict = BrowserReprobeVerdict::exhausted({.sawWebArea = false})};
    // The title "Beta - Google Chrome" maps to the origin beta.ai, which is one of the baked
    // hosts, so the tab is eligible.
    EXPECT_EQ(baked.coldTabBlockedReason(snapshot), "eligible_beta.ai");
    EXPECT_FALSE(baked.coldTabAllowlisted(snapshot));
    EXPECT_EQ(baked.darkTreeFallback(snapshot)->origin, "beta.ai");
    EXPECT_EQ(baked.darkTreeBlockedReason(snapshot), "eligible");
    // An em dash separator in the title maps to the same origin as a hyphen.
    EXPECT_EQ(baked.webChatOriginFromWindowTitle(std::string("Beta — Google Chrome")), "beta.ai");
    // A subdomain of a baked host is allowed; a name that merely ends with the same letters is
    // not.
    EXPECT_TRUE(baked.isAllowlistedWebChatHost("eu.beta.ai"));
    EXPECT_FALSE(baked.isAllowlistedWebChatHost("xbeta.ai"));

    EXPECT_EQ(services.decide(HostSurface::electronChatComposer, std::string("com.anthropic.claudefordesktop")),
              ElectronPastePolicyState::legacy);
    setFlag(injection_flag_key::electronLandingShadow, true);
    EXPECT_EQ(services.decide(HostSurface::electronChatComposer, std::string("com.anthropic.claudefordesktop")),
              ElectronPastePolicyState::shadowObserve);
}

TEST_F(InjectionRescueServicesTest, SafariOperationsKnowThisApplicationsOwnProcess) {
    auto page = fixtures::coldSafariPage(desktop);
    // Launches an app whose pid is this process's own pid, so its HUD window belongs to the
    // application itself.
    auto& self = desktop.launchFrontmost(
        {.bundleIdentifier = std::string("com.varnel.dictation"), .pid = desktop.process().processId()});
    auto& hud = desktop.accessibility().app(self.pid).addWindow("HUD", {{0, 0}, {10, 10}});
    FocusedElementCapture capture;
    capture.element = elementOf(hud);
    capture.processIdentifier = page.app.pid;
    // The element is from the own process even though processIdentifier names the page, and the
    // probe is skipped for that reason.
    EXPECT_EQ(services.safariColdProbe(capture).termination, "skipped_pid_self");
    EXPECT_FALSE(services.safariColdSubstitute(capture, std::nullopt));
    EXPECT_EQ(desktop.log().last("safari_cold_substitute")->field("skip"), "pid_self");
    // With the page's web area as the element, the substitute resolves to the page's composer.
    capture.element = elementOf(page.webArea);
    EXPECT_EQ(services.safariColdSubstitute(capture, std::nullopt)->element, elementOf(page.composer));
}

} // namespace
} // namespace orvane
