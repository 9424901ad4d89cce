// The capture's repairs once more, with the production rescues where the capture tests use their stand-in: the
// bundle policies, the candidate ranking and histogram, the warm-up cache, Electron detection from the bundle's files,
// the menu resolver and the messenger's quarter tests.

#include "RescueTestSupport.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

// Each test builds its scene on the simulated desktop and reads it through capture(). Flags set
// with setFlag and the warm-up service's state carry over between captures within one test.
class CaptureWithRescueServicesTest : public testsupport::RescueTestBase {
protected:
    // Runs the production capture on the base's current context. An empty optional means nothing
    // was captured, so tests assert presence before reading fields.
    std::optional<FocusedElementCapture> capture() { return FocusedElementCapture::capture(context()); }
};

// The first capture warms the chat's process and lands on the composer's text area, not the
// window. The warm-up reports the manual-accessibility write as a success and marks the process
// warmed.
TEST_F(CaptureWithRescueServicesTest, AWebRuntimeChatIsWarmedAndItsComposerFoundThroughTheWindow) {
    auto chat = fixtures::webRuntimeChat(desktop, 120ms);
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(chat.composer));
    EXPECT_EQ(captured->role, "AXTextArea");
    ASSERT_TRUE(captured->warmupOutcome);
    EXPECT_EQ(captured->warmupOutcome->manualAttributeError, platform::AXError::success);
    EXPECT_TRUE(services.warmup().isWarmed(chat.app.pid));
    // The second press is a cache hit: nothing is written again.
    const auto again = capture();
    ASSERT_TRUE(again && again->warmupOutcome);
    EXPECT_TRUE(again->warmupOutcome->cacheHit);
    // Across both captures only one manual-accessibility write reaches this process, since the
    // second capture is served from the cache.
    EXPECT_EQ(desktop.callLog().count("ax.write", "AXManualAccessibility", chat.app.pid), 1u);
}

// With the manual-accessibility write answered as unsupported, the capture keeps the window and
// the process is not cached. The next capture therefore repeats the write, taking the count to 2.
TEST_F(CaptureWithRescueServicesTest, AChatThatNeverWakesKeepsItsWindowAndIsWarmedAgainNextTime) {
    auto chat = fixtures::webRuntimeChat(desktop, 120ms);
    chat.ax.setManualAccessibilityAnswer(platform::AXError::attributeUnsupported);
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(chat.window));
    // The standard policy asks the window for its focus first: the dark window answers with itself.
    const auto rescue = desktop.log().last("AX rescue");
    ASSERT_TRUE(rescue);
    EXPECT_EQ(rescue->field("mode"), "window_focused_ui");
    EXPECT_FALSE(services.warmup().isWarmed(chat.app.pid));
    static_cast<void>(capture());
    EXPECT_EQ(desktop.callLog().count("ax.write", "AXManualAccessibility", chat.app.pid), 2u);
}

// Focusing the web area rather than the field leaves the choice to the rescue, which must accept
// the field beneath it and mark the capture as an existing-trigger rescue.
TEST_F(CaptureWithRescueServicesTest, TheChromiumPolicyRescuesThePageFieldFromAFocusedWebArea) {
    auto page = fixtures::browserPageField(desktop);
    page.webArea.focus();
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(page.field));
    EXPECT_EQ(captured->provenance, FocusedElementCaptureProvenance::existingTriggerRescue);
    const auto rescue = desktop.log().last("AX rescue");
    ASSERT_TRUE(rescue);
    EXPECT_EQ(rescue->field("accepted"), "yes");
    EXPECT_EQ(rescue->field("roles"), "AXGroup:1,AXTextArea:1,AXWebArea:1"); // equal counts by name
    // The accepted path runs from the web area through one group to the text area, which is why
    // each role in the histogram above counts 1.
    EXPECT_EQ(desktop.log().last("AX rescue candidate")->field("path"), "AXWebArea>AXGroup>AXTextArea");
}

// The page field replaces the focused menu item only with browserMenuFocusRescue on, and the
// ownership is proved through the menu's linked UI element.
TEST_F(CaptureWithRescueServicesTest, AFocusedAutocompleteMenuIsTracedToItsPageField) {
    auto menu = fixtures::browserAutocompleteMenu(desktop);
    setFlag(injection_flag_key::browserMenuFocusRescue, true);
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->element, elementOf(menu.pageField));
    EXPECT_EQ(captured->provenance, FocusedElementCaptureProvenance::browserMenuOwnerRelation);
    ASSERT_TRUE(captured->browserMenuOwnerProof);
    EXPECT_EQ(captured->browserMenuOwnerProof->kind, MenuOwnerProofKind::linkedUIElement);
    ASSERT_TRUE(captured->browserMenuFocusTelemetry);
    // The telemetry map holds 15 entries here and again in the background case, whichever decision
    // it records.
    EXPECT_EQ(captured->browserMenuFocusTelemetry->size(), 15u);
    EXPECT_EQ(captured->browserMenuFocusTelemetry->at("menu_focus_decision"), "substitute_linked_ui_element");
    EXPECT_TRUE(ax.unrestored().empty());

    // In the background the menu is not eligible; the resolver's own fields say why.
    fixtures::nativeTextEditor(desktop);
    desktop.accessibility().setSystemWideFocus(&menu.menuItem);
    const auto behind = capture();
    ASSERT_TRUE(behind && behind->browserMenuFocusTelemetry);
    EXPECT_EQ(behind->browserMenuFocusTelemetry->at("menu_focus_decision"), "not_eligible_not_frontmost");
    EXPECT_EQ(behind->browserMenuFocusTelemetry->size(), 15u);
}

// The archive-only layout is detected while electronAutoDetect is on. Switching the flag off
// clears the answer for the same bundle, and a native layout stays undetected even with the flag
// back on.
TEST_F(CaptureWithRescueServicesTest, ElectronIsDetectedFromTheBundleFilesOnlyWhileAutoDetectionIsOn) {
    testsupport::TemporaryDirectory folder;
    auto chat = fixtures::webRuntimeChat(desktop, 0ms);
    chat.app.bundlePath =
        fixtures::applicationBundleFolder(folder.path(), "Slack", fixtures::ElectronBundleLayout::archiveOnly);
    EXPECT_TRUE(capture()->isElectronBundle);
    setFlag(injection_flag_key::electronAutoDetect, false);
    EXPECT_FALSE(capture()->isElectronBundle);
    // From here the capture is expected to read the editor, whose bundle folder has the native
    // layout.
    auto editor = fixtures::nativeTextEditor(desktop);
    editor.app.bundlePath =
        fixtures::applicationBundleFolder(folder.path(), "TextEdit", fixtures::ElectronBundleLayout::native);
    setFlag(injection_flag_key::electronAutoDetect, true);
    EXPECT_FALSE(capture()->isElectronBundle);
}

// The composer capture passes only the composer surface check. Once the search field has the
// focus, the new capture passes the search check.
TEST_F(CaptureWithRescueServicesTest, MessengerReadinessUsesTheQuarterRules) {
    auto messenger = fixtures::messengerComposer(desktop);
    const auto composer = capture();
    ASSERT_TRUE(composer);
    EXPECT_TRUE(FocusedElementCapture::telegramReadiness(context(), *composer, TelegramFieldSurface::composer));
    EXPECT_FALSE(FocusedElementCapture::telegramReadiness(context(), *composer, TelegramFieldSurface::search));
    messenger.searchField.focus();
    const auto search = capture();
    ASSERT_TRUE(search);
    EXPECT_TRUE(FocusedElementCapture::telegramReadiness(context(), *search, TelegramFieldSurface::search));
}

} // namespace
} // namespace orvane
