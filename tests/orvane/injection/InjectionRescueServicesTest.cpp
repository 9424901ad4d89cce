/*
 * Checks the injection rescue services in a simulated desktop. Covered are the rescue that starts
 * from a web area in the focused page, the direct focus rescue that only accepts known browser
 * bundles, and the hosts read from process info values that drive the cold-tab and dark-tree
 * decisions. Also covered are the paste policy decision as an injection flag changes, and the
 * Safari probe and substitute skipping an element from this application's own process. The shared
 * base supplies the desktop, the services, time, preferences and flag setting.
 */
#include "RescueTestSupport.h"
#include "orvane/injection/InjectionFlags.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

class InjectionRescueServicesTest : public testsupport::RescueTestBase {};

TEST_F(InjectionRescueServicesTest, TheWebAreaRootedRescueSearchesThePageThatHoldsTheFocus) {
    auto page = fixtures::browserPageField(desktop);
    // The extra web area is larger than the page's own but holds no focus. The rescue must still
    // pick the field in the focused page.
    auto& panel = page.window.addChild("AXWebArea").setFrame({{0, 0}, {2000, 2000}}); // a larger side panel
    panel.addChild("AXTextArea").makeText("panel notes");
    const auto app = desktop.accessibility().applicationElement(page.app.pid);
    const auto outcome = services.webAreaRootedRescue(elementOf(page.window), app, std::string(fixtures::kChrome));
    EXPECT_EQ(outcome.chosenElement, elementOf(page.field));
    EXPECT_EQ(outcome.triggerRole, "AXWebArea");
    EXPECT_TRUE(outcome.sawWebArea);

    // A window with no web area in it gives mode none and no chosen element.
    auto& bare = page.ax.addWindow("empty", {{0, 0}, {100, 100}});
    const auto none = services.webAreaRootedRescue(elementOf(bare), app, std::string(fixtures::kChrome));
    EXPECT_EQ(none.mode, AccessibilityRescueMode::none);
    EXPECT_FALSE(none.chosenElement);
}

TEST_F(InjectionRescueServicesTest, InjectTimeOperationsBindTheirPoliciesHostsAndOwnProcess) {
    auto page = fixtures::browserPageField(desktop);
    FocusedElementCapture press;
    press.processIdentifier = page.app.pid;
    press.pressWindowElement = elementOf(page.window);
    press.bundleIdentifier = std::string(fixtures::kChrome);
    const auto app = desktop.accessibility().applicationElement(page.app.pid);
    const auto direct = services.browserDirectFocusRescue(app, elementOf(page.window), press);
    ASSERT_TRUE(direct && direct->asAccepted());
    // The same capture under a bundle identifier the rescue does not recognise gets no result.
    press.bundleIdentifier = "com.example.browser";
    EXPECT_FALSE(services.browserDirectFocusRescue(app, elementOf(page.window), press));

    // The repository's placeholders are the baked hosts of this build.
    desktop.process().setInfoValue(std::string(WebChatHosts::kComHostInfoKey), platform::PropertyValue("alpha.com"));
    desktop.process().setInfoValue(std::string(WebChatHosts::kAiHostInfoKey), platform::PropertyValue("beta.ai"));
    // These services are built after the info values are set, so their host list reflects them.
    // The fixture's services object was created before the change.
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
    // This snapshot is used for the cold-tab and dark-tree checks: the cold-tab reason names the
    // host, and the dark-tree fallback reports that same host as its origin.
    EXPECT_EQ(baked.coldTabBlockedReason(snapshot), "eligible_beta.ai");
    EXPECT_FALSE(baked.coldTabAllowlisted(snapshot));
    EXPECT_EQ(baked.darkTreeFallback(snapshot)->origin, "beta.ai");
    EXPECT_EQ(baked.darkTreeBlockedReason(snapshot), "eligible");

    // Without the flag the decision is legacy. Setting the shadow flag on the same bundle switches
    // it to shadowObserve.
    EXPECT_EQ(services.decide(HostSurface::electronChatComposer, std::string("com.anthropic.claudefordesktop")),
              ElectronPastePolicyState::legacy);
    setFlag(injection_flag_key::electronLandingShadow, true);
    EXPECT_EQ(services.decide(HostSurface::electronChatComposer, std::string("com.anthropic.claudefordesktop")),
              ElectronPastePolicyState::shadowObserve);
}

TEST_F(InjectionRescueServicesTest, SafariOperationsKnowThisApplicationsOwnProcess) {
    auto page = fixtures::coldSafariPage(desktop);
    // A frontmost application is registered under this process's own id, so its windows count as
    // self.
    auto& self = desktop.launchFrontmost(
        {.bundleIdentifier = std::string("com.varnel.dictation"), .pid = desktop.process().processId()});
    auto& hud = desktop.accessibility().app(self.pid).addWindow("HUD", {{0, 0}, {10, 10}});
    FocusedElementCapture capture;
    capture.element = elementOf(hud);
    capture.processIdentifier = page.app.pid;
    // The skip follows the element's own process, which is this one, even though the capture's
    // process identifier names the page.
    EXPECT_EQ(services.safariColdProbe(capture).termination, "skipped_pid_self");
    EXPECT_FALSE(services.safariColdSubstitute(capture, std::nullopt));
    EXPECT_EQ(desktop.log().last("safari_cold_substitute")->field("skip"), "pid_self");
    // Once the element is the page's web area, the substitute resolves to the composer.
    capture.element = elementOf(page.webArea);
    EXPECT_EQ(services.safariColdSubstitute(capture, std::nullopt)->element, elementOf(page.composer));
}

} // namespace
} // namespace orvane
