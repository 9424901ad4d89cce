/*
 * Tests that focused-element capture picks the right element, press window and frame from a
 * simulated desktop, and that it records roles, provenance and telemetry correctly. Each test
 * builds a fixture application, may switch injection flags with setFlag, calls capture() and
 * checks the returned record. It also checks side effects in the desktop log, the call log and the
 * rescues stub, all inherited from CaptureTestBase. Flag changes made mid-test affect only the
 * captures that come after them.
 */
#include "CaptureTestSupport.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

class FocusedElementCaptureTest : public testsupport::CaptureTestBase {
protected:
    // Counts "ax.read" entries for one attribute. The count covers only what happened since the
    // call log was last cleared.
    std::size_t axReads(std::string_view attribute) { return desktop.callLog().count("ax.read", attribute); }
};

TEST_F(FocusedElementCaptureTest, CapturesANativeFieldDirectlyWithItsPressWindowAndFrame) {
    auto editor = fixtures::nativeTextEditor(desktop, "Hello");
    // Clearing here keeps the reads made while the fixture was built out of the counts checked at
    // the end.
    desktop.callLog().clear();
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(editor.field));
    EXPECT_EQ(captured->processIdentifier, editor.app.pid);
    EXPECT_EQ(captured->applicationName, "TextEdit");
    EXPECT_EQ(captured->bundleIdentifier, "com.apple.TextEdit");
    EXPECT_EQ(captured->role, "AXTextArea");
    EXPECT_EQ(captured->subrole, std::nullopt);
    // The press role equals the final role because no rescue replaced the element the OS reported.
    EXPECT_EQ(captured->osReportedPressRole, "AXTextArea");
    EXPECT_EQ(captured->provenance, FocusedElementCaptureProvenance::direct);
    EXPECT_FALSE(captured->browserMenuOwnerProof);
    EXPECT_FALSE(captured->browserMenuFocusTelemetry);
    EXPECT_EQ(captured->pressWindowElement, elementOf(editor.window));
    EXPECT_EQ(captured->pressFieldFrame, editor.field.frame());
    EXPECT_FALSE(captured->pressWindowTitle);
    EXPECT_FALSE(captured->warmupOutcome);
    EXPECT_FALSE(captured->telegramFocusSource);
    EXPECT_EQ(captured->telegramFocusAttempts, 0);
    EXPECT_FALSE(captured->isTerminalApplication);
    // One application read, one focus read, the role at press and at the end, the subrole once.
    EXPECT_EQ(axReads("AXFocusedApplication"), 1u);
    EXPECT_EQ(axReads("AXFocusedUIElement"), 1u);
    // Two role reads, because the role is read once at press and once more when the capture
    // finishes.
    EXPECT_EQ(axReads("AXRole"), 2u);
    EXPECT_EQ(axReads("AXSubrole"), 1u);
}

TEST_F(FocusedElementCaptureTest, KeepsThePlatformsWordThatTheApplicationIsATerminal) {
    auto terminal = fixtures::terminal(desktop);
    // The flag is set on the simulated app and flipped before the second capture, which shows the
    // capture reads it anew each time.
    terminal.app.reportedAsTerminal = true;
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_TRUE(captured->isTerminalApplication);
    terminal.app.reportedAsTerminal = false;
    EXPECT_FALSE(capture()->isTerminalApplication);
}

TEST_F(FocusedElementCaptureTest, WakesADeadWebRuntimeTreeAndFindsItsComposerOnTheSecondPause) {
    auto chat = fixtures::webRuntimeChat(desktop, 120ms);
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(chat.composer));
    EXPECT_EQ(captured->role, "AXTextArea");
    // The OS reported the window at press time. The rescue replaced it with the composer, hence
    // the existingTriggerRescue provenance.
    EXPECT_EQ(captured->osReportedPressRole, "AXWindow");
    EXPECT_EQ(captured->provenance, FocusedElementCaptureProvenance::existingTriggerRescue);
    ASSERT_TRUE(captured->warmupOutcome);
    // The warm-up asked the app to turn on manual accessibility and got success; the next line
    // shows the simulated tree took that switch.
    EXPECT_EQ(captured->warmupOutcome->manualAttributeError, platform::AXError::success);
    EXPECT_TRUE(chat.ax.manualAccessibility());
    const auto retry = desktop.log().last("Electron focus retry succeeded");
    ASSERT_TRUE(retry);
    // Attempt "2" with role0 AXWindow means the first pause still saw only the window and the
    // second found the composer.
    EXPECT_EQ(retry->field("attempt"), "2");
    EXPECT_EQ(retry->field("role0"), "AXWindow");
    // A warm-up that worked is not forgotten, unlike the next test where the pid lands in
    // rescues.forgotten.
    EXPECT_TRUE(rescues.forgotten.empty());
    // The window and the composer's frame are what later delivery checks compare against.
    EXPECT_EQ(captured->pressWindowElement, elementOf(chat.window));
    EXPECT_EQ(captured->pressFieldFrame, chat.composer.frame());
}

TEST_F(FocusedElementCaptureTest, KeepsADeadContainerThatNeverWakesAndForgetsTheWarmUp) {
    auto chat = fixtures::webRuntimeChat(desktop, 120ms);
    // Refusing the manual accessibility switch keeps the tree dark through every retry.
    chat.ax.setManualAccessibilityAnswer(platform::AXError::attributeUnsupported);
    const auto captured = capture();
    ASSERT_TRUE(captured);
    // With nothing better found, the capture keeps the window itself with direct provenance.
    EXPECT_EQ(captured->element, elementOf(chat.window));
    EXPECT_EQ(captured->role, "AXWindow");
    EXPECT_EQ(captured->provenance, FocusedElementCaptureProvenance::direct);
    EXPECT_TRUE(desktop.log().contains("Electron focus retry exhausted"));
    // The rescue searched the dark window (nothing to find) and said so.
    const auto rescue = desktop.log().last("AX rescue");
    ASSERT_TRUE(rescue);
    EXPECT_EQ(rescue->field("mode"), "descendant_search");
    EXPECT_EQ(rescue->field("accepted"), "no");
    EXPECT_EQ(rescues.forgotten, std::vector<std::int32_t>{chat.app.pid});
}

TEST_F(FocusedElementCaptureTest, RescuesThePageFieldFromAFocusedWebArea) {
    auto page = fixtures::browserPageField(desktop);
    // Focusing the web area rather than the field makes the OS report AXWebArea, so the rescue has
    // to search below it.
    page.webArea.focus();
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(page.field));
    EXPECT_EQ(captured->osReportedPressRole, "AXWebArea");
    EXPECT_EQ(captured->role, "AXTextArea");
    EXPECT_EQ(captured->provenance, FocusedElementCaptureProvenance::existingTriggerRescue);
    const auto rescue = desktop.log().last("AX rescue");
    ASSERT_TRUE(rescue);
    EXPECT_EQ(rescue->field("accepted"), "yes");
    EXPECT_EQ(rescue->field("webarea_seen"), "yes");
    const auto candidate = desktop.log().last("AX rescue candidate");
    ASSERT_TRUE(candidate);
    // The candidate path lists the roles from the web area down to the accepted field, joined by
    // ">".
    EXPECT_EQ(candidate->field("path"), "AXWebArea>AXGroup>AXTextArea");
    // The dark-tree switch is on when absent, so a Chromium capture carries its window's title.
    EXPECT_EQ(captured->pressWindowTitle, "Inbox");
}

TEST_F(FocusedElementCaptureTest, FallsBackToTheWindowAndThenToTheApplication) {
    auto& notes = desktop.launchFrontmost({.bundleIdentifier = std::string("com.example.notes"), .name = "Notes"});
    auto& ax = desktop.accessibility().app(notes.pid);
    {
        const auto captured = capture();
        ASSERT_TRUE(captured);
        // An app with no windows falls back to its application element, with no press role, window
        // or frame.
        EXPECT_EQ(captured->element, desktop.accessibility().applicationElement(notes.pid));
        EXPECT_EQ(captured->role, "AXApplication");
        EXPECT_EQ(captured->osReportedPressRole, std::nullopt);
        EXPECT_EQ(captured->provenance, FocusedElementCaptureProvenance::direct);
        EXPECT_FALSE(captured->pressWindowElement);
        EXPECT_FALSE(captured->pressFieldFrame);
    }
    // Once a window exists, the next capture lands on it instead of the application.
    auto& window = ax.addWindow("Note", {{0, 0}, {400, 300}});
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(window));
    EXPECT_EQ(captured->role, "AXWindow");
    EXPECT_EQ(captured->subrole, "AXStandardWindow");
    const auto rescue = desktop.log().last("AX rescue");
    ASSERT_TRUE(rescue);
    EXPECT_EQ(rescue->field("mode"), "none"); // no rescue policy for this application
    // Unknown to every table, so the window is kept for the blind floor.
    EXPECT_EQ(captured->pressWindowElement, elementOf(window));
}

TEST_F(FocusedElementCaptureTest, AnswersNothingWithoutAFocusedOrFrontmostApplication) {
    // Nothing was launched, so the capture returns an empty optional.
    EXPECT_FALSE(capture());
}

TEST_F(FocusedElementCaptureTest, TakesTheMessengerPressWindowOnlyWhileItsReprobeIsOn) {
    auto messenger = fixtures::messengerComposer(desktop);
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(messenger.composer));
    EXPECT_EQ(captured->pressWindowElement, elementOf(messenger.window));
    EXPECT_EQ(captured->pressFieldFrame, messenger.composer.frame());

    // Turning off the reprobe flag makes the capture drop the press window and the press frame for
    // this app.
    setFlag(injection_flag_key::electronPostFinalizationReprobe, false);
    const auto withoutReprobe = capture();
    ASSERT_TRUE(withoutReprobe);
    // The messenger is a known application, so the blind floor takes no window either.
    EXPECT_FALSE(withoutReprobe->pressWindowElement);
    EXPECT_FALSE(withoutReprobe->pressFieldFrame);
}

TEST_F(FocusedElementCaptureTest, KeepsABrowserMenuItemWhenTheMenuSwitchesAreOff) {
    // With the menu flags left at their defaults, a browser menu item is kept as the direct
    // capture and no menu resolution is asked for.
    auto menu = fixtures::browserMenuItem(desktop);
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(menu.field));
    EXPECT_EQ(captured->role, "AXMenuItem");
    EXPECT_EQ(captured->provenance, FocusedElementCaptureProvenance::direct);
    EXPECT_FALSE(captured->browserMenuFocusTelemetry);
    EXPECT_TRUE(rescues.menuResolutions.empty());
}

TEST_F(FocusedElementCaptureTest, RecordsWhyAMenuItemOfABrowserInTheBackgroundIsNotEligible) {
    // The probe flag is set before the fixture is built. This test expects only a recorded
    // decision, not a rescue.
    setFlag(injection_flag_key::browserMenuFocusProbe, true);
    auto menu = fixtures::browserMenuItem(desktop);
    fixtures::nativeTextEditor(desktop); // now frontmost
    // The editor is now frontmost, so system-wide focus is pointed at the background menu item to
    // make the capture see it.
    desktop.accessibility().setSystemWideFocus(&menu.field);
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(menu.field));
    ASSERT_TRUE(captured->browserMenuFocusTelemetry);
    EXPECT_EQ(captured->browserMenuFocusTelemetry->at("menu_focus_decision"), "not_eligible_not_frontmost");
    EXPECT_TRUE(rescues.menuResolutions.empty());
}

TEST_F(FocusedElementCaptureTest, ResolvesTheMenuOwnerAfterARetryOnlyWhenTheRescueSwitchMakesItEligible) {
    auto menu = fixtures::browserMenuItem(desktop);
    // First child of the web area's first child, the page field inside the fixture. It serves as
    // the proof's candidate.
    auto& pageField = *menu.webArea.children().front()->children().front();
    BrowserMenuOwnerProof proof;
    proof.menuElement = elementOf(menu.field);
    proof.sourceElement = elementOf(menu.field);
    proof.candidateElement = elementOf(pageField);
    proof.windowElement = elementOf(menu.window);
    // The stub hands this proof to the capture, which then moves to the candidate element.
    rescues.menuProof = proof;

    setFlag(injection_flag_key::browserMenuFocusProbe, true);
    const auto probed = capture();
    ASSERT_TRUE(probed);
    // With only the probe on, the resolution is logged as "not_run", yet the owner relation
    // already moves the capture to the page field.
    EXPECT_EQ(rescues.menuResolutions, std::vector<std::string>{"not_run"});
    EXPECT_EQ(probed->element, elementOf(pageField));
    EXPECT_EQ(probed->provenance, FocusedElementCaptureProvenance::browserMenuOwnerRelation);
    EXPECT_EQ(probed->browserMenuOwnerProof, proof);
    EXPECT_EQ(probed->osReportedPressRole, "AXMenuItem");

    // Adding the rescue flag makes the retry run. The stub answers "exhausted", and the provenance
    // stays the owner relation.
    setFlag(injection_flag_key::browserMenuFocusRescue, true);
    const auto rescued = capture();
    ASSERT_TRUE(rescued);
    EXPECT_EQ(rescues.menuResolutions, (std::vector<std::string>{"not_run", "exhausted"}));
    EXPECT_EQ(rescued->provenance, FocusedElementCaptureProvenance::browserMenuOwnerRelation);
    EXPECT_EQ(rescued->browserMenuFocusTelemetry->at("menu_focus_retry_result"), "exhausted");
}

TEST_F(FocusedElementCaptureTest, DetectsElectronOnlyWhileAutoDetectionIsOn) {
    auto chat = fixtures::webRuntimeChat(desktop, 0ms);
    // Registers a bundle identifier in the stub's set. Detection reports it only while the
    // auto-detect flag is on.
    rescues.electronBundles.insert("com.tinyspeck.slackmacgap");
    EXPECT_TRUE(capture()->isElectronBundle);
    setFlag(injection_flag_key::electronAutoDetect, false);
    EXPECT_FALSE(capture()->isElectronBundle);
    // The cast marks the otherwise unused fixture as used; it stays alive to the end of the test.
    static_cast<void>(chat);
}

// Capture blocks the main thread; a hung application must not hold it longer than the time-outs of the calls made,
// and the number of calls does not grow with the application's tree.
TEST_F(FocusedElementCaptureTest, BlocksAtMostTheSumOfItsMessagingTimeOutsOnAHungApplication) {
    auto chat = fixtures::webRuntimeChat(desktop, 120ms);
    // Adds 200 group-and-field pairs, so a search that visited every node would make far more than
    // 12 calls.
    for (int i = 0; i < 200; ++i) {
        chat.container.addChild("AXGroup").addChild("AXTextArea");
    }
    chat.ax.setHung(true);
    desktop.callLog().clear();
    const auto start = time.now();
    const auto captured = capture();
    const auto elapsed = time.now() - start;
    ASSERT_TRUE(captured);

    std::size_t hungCalls = 0;
    std::size_t otherCalls = 0;
    for (const auto& call : desktop.callLog().calls()) {
        // The rfind at position 0 is a prefix test, so only "ax." operations other than setTimeout
        // are counted.
        if (call.operation == "ax.setTimeout" || call.operation.rfind("ax.", 0) != 0) {
            continue;
        }
        (call.pid == chat.app.pid ? hungCalls : otherCalls) += 1;
    }
    EXPECT_LE(hungCalls, 12u);
    // Each hung call may take up to 1 s and each other call the sim's default cost, plus 150 ms of
    // slack; for example, 12 hung calls and no others give 12.15 s.
    const auto bound = hungCalls * std::chrono::duration_cast<concurrency::Duration>(1s) +
                       otherCalls * platform::sim::SimAccessibility::kDefaultCallCost + 150ms;
    EXPECT_LE(elapsed, bound);
    EXPECT_GT(elapsed, 5s); // it did wait for the hung calls, each up to its 1.0 s time-out
}

} // namespace
} // namespace orvane
