// The re-validation of the captured target before activation: the post-finalization re-probe over the messenger, the
// web-runtime chat, Discord and the code editors, and the outcome table (label, diagnostics, resolution stage and
// selection) of every case.

#include "PipelineTestSupport.h"

#include "orvane/injection/pipeline/PipelineEntryStage.h"
#include "orvane/injection/pipeline/TargetRevalidationStage.h"
#include "orvane/injection/rescues/PostFinalizationReprobe.h"

namespace orvane {
namespace {

using namespace testsupport;
using platform::AXValue;
using platform::sim::fixtures::codeEditorWithTerminal;
using platform::sim::fixtures::messengerComposer;
using platform::sim::fixtures::nativeTextEditor;
using platform::sim::fixtures::webRuntimeChat;

// The selection reported at the press. It survives when the target is validated as the same, and
// is replaced by notAttempted("target_reprobed") once a substitute is taken.
const SelectionProbeResult kPressSelection = SelectionProbeResult::selected("выделено");

class TargetRevalidationTest : public PipelineTestBase {
protected:
    // Every test in this fixture runs with the re-probe rules installed.
    void SetUp() override { useReprobeRules(); }

    // Runs the entry and the re-validation; the run is left for the test to read.
    std::unique_ptr<StageRun> revalidate(FocusedElementCapture target, std::optional<TextInjectionResult>* ended) {
        auto request = requestFor("Привет", std::move(target));
        request.selectionProbe = kPressSelection;
        auto stage = stageRun(std::move(request));
        const auto environment = this->environment();
        EXPECT_FALSE(enterPipeline(environment, *stage->run));
        auto result = revalidateTarget(environment, *stage->run);
        if (ended) {
            *ended = std::move(result);
        } else {
            EXPECT_FALSE(result) << result->debugDescription;
        }
        return stage;
    }

    // Returns nullopt when the key is absent, so a test can assert a diagnostic was never written.
    std::optional<std::string> diag(const StageRun& stage, const std::string& key) {
        const auto& values = stage.run->boxes.captureDiag->values;
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

// A composer that still has the focus keeps its element, its press selection and the directFocused
// stage. It is seen in the composer region at both press and re-probe, in the same window, after
// one focus attempt.
TEST_F(TargetRevalidationTest, MessengerComposerStillFocusedIsValidatedAsTheSameTarget) {
    anchorAtPress = true; // the press target is re-validated
    auto messenger = messengerComposer(desktop);
    const auto target = targetOf(messenger.app, messenger.composer);

    const auto stage = revalidate(target, nullptr);
    const auto& run = *stage->run;

    EXPECT_EQ(run.pressReprobeLabel, "telegram_same_target_validated");
    EXPECT_EQ(diag(*stage, "cap_telegram_reprobe"), "same_target");
    EXPECT_EQ(diag(*stage, "cap_telegram_press_region"), "composer");
    EXPECT_EQ(diag(*stage, "cap_telegram_fresh_region"), "composer");
    EXPECT_EQ(diag(*stage, "cap_telegram_same_window"), "true");
    EXPECT_EQ(diag(*stage, "cap_telegram_focus_attempts"), "1");
    EXPECT_EQ(run.capture.element, target.element);
    EXPECT_EQ(run.telegramFieldSurface, TelegramFieldSurface::composer);
    EXPECT_EQ(run.selectionInUse, kPressSelection);
    EXPECT_EQ(run.boxes.resolutionStage->value, TextInjectionResolutionStage::directFocused);
    EXPECT_TRUE(run.isTelegramTarget);
}

TEST_F(TargetRevalidationTest, MessengerComposerRecreatedInTheLowerQuarterIsSubstituted) {
    auto messenger = messengerComposer(desktop);
    const auto target = targetOf(messenger.app, messenger.composer);
    // Recreating the composer gives a new element. The fresh capture differs from the pressed one
    // and is substituted, with the delayedReprobe stage and the press selection dropped.
    auto& fresh = desktop.accessibility().recreate(messenger.composer);

    const auto stage = revalidate(target, nullptr);
    const auto& run = *stage->run;

    EXPECT_EQ(run.pressReprobeLabel, "telegram_stale_substituted");
    EXPECT_EQ(diag(*stage, "cap_telegram_reprobe"), "substituted");
    EXPECT_EQ(run.capture.element, desktop.accessibility().element(fresh));
    EXPECT_EQ(run.boxes.resolutionStage->value, TextInjectionResolutionStage::delayedReprobe);
    EXPECT_EQ(run.selectionInUse, SelectionProbeResult::notAttempted("target_reprobed"));
    EXPECT_EQ(run.telegramFieldSurface, TelegramFieldSurface::composer);
}

TEST_F(TargetRevalidationTest, MessengerSearchFieldNeedsItsSwitch) {
    // The loop runs twice on the same fixture, so each pass builds its own messenger and sets the
    // switch again.
    for (const bool searchAllowed : {true, false}) {
        SCOPED_TRACE(searchAllowed ? "search allowed" : "search off");
        auto messenger = messengerComposer(desktop);
        // A text area in the window's top quarter: the messenger's search surface.
        messenger.searchField.set("AXRole", AXValue("AXTextArea")).unset("AXSubrole").makeText().focus();
        setFlag("telegramSearchDictationEnabled", searchAllowed);
        setFlag("terminalElectronChatBlindPasteEnabled", false);
        const auto target = targetOf(messenger.app, messenger.searchField);

        std::optional<TextInjectionResult> ended;
        const auto stage = revalidate(target, &ended);

        EXPECT_EQ(diag(*stage, "cap_telegram_press_region"), "search");
        // With the switch on, the search field passes as the same target and the run continues.
        // With it off, the run ends with focus_changed, and the manual decline and readiness
        // rejection are logged.
        if (searchAllowed) {
            EXPECT_FALSE(ended);
            EXPECT_EQ(stage->run->pressReprobeLabel, "telegram_same_target_validated");
            EXPECT_EQ(stage->run->telegramFieldSurface, TelegramFieldSurface::search);
        } else {
            ASSERT_TRUE(ended);
            EXPECT_EQ(ended->verificationTrace->at("support_insertion_reason"), "focus_changed");
            EXPECT_EQ(diag(*stage, "cap_telegram_reprobe"), "declined_manual");
            EXPECT_TRUE(desktop.log().contains("Telegram re-probe readiness rejected"));
        }
    }
}

TEST_F(TargetRevalidationTest, MessengerNoLongerFrontmostIsDeclinedBeforeAnyFreshCapture) {
    auto messenger = messengerComposer(desktop);
    const auto target = targetOf(messenger.app, messenger.composer);
    nativeTextEditor(desktop);
    // The focused-element read count is taken before the re-validation. An unchanged count
    // afterwards proves the decline came before any fresh capture.
    const auto reads = desktop.callLog().count("ax.read", "AXFocusedUIElement");

    std::optional<TextInjectionResult> ended;
    const auto stage = revalidate(target, &ended);

    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->debugDescription,
              "Telegram focus moved to a field that is not proven to be the same approved target.");
    EXPECT_TRUE(desktop.log().contains("Post-finalization re-probe skipped: target app no longer frontmost"));
    EXPECT_EQ(desktop.callLog().count("ax.read", "AXFocusedUIElement"), reads);
    EXPECT_EQ(diag(*stage, "cap_telegram_reprobe"), "declined_manual");
}

class WebRuntimeChatRevalidationTest : public TargetRevalidationTest {
protected:
    // The chat's tree was dark at the press, so the window was captured; by now it is awake.
    FocusedElementCapture pressedDark(platform::sim::fixtures::ChatApp& chat) {
        // The window is captured while the tree is dark, and the tree is woken before
        // re-validation. The re-probe thus finds a real composer that the press could not.
        auto target = targetOf(chat.app, chat.window);
        chat.ax.setDark(false);
        return target;
    }
};

TEST_F(WebRuntimeChatRevalidationTest, RecreatedComposerReplacesTheWindowAndDropsThePressSelection) {
    auto chat = webRuntimeChat(desktop);
    const auto target = pressedDark(chat);
    auto& fresh = desktop.accessibility().recreate(chat.composer);

    const auto stage = revalidate(target, nullptr);
    const auto& run = *stage->run;

    // The fresh text-area composer replaces the captured window. Messenger diagnostics and the
    // field surface stay unset for this host.
    EXPECT_EQ(run.pressReprobeLabel, "electron_substituted");
    EXPECT_EQ(run.capture.element, desktop.accessibility().element(fresh));
    EXPECT_EQ(run.capture.role, "AXTextArea");
    EXPECT_EQ(run.boxes.resolutionStage->value, TextInjectionResolutionStage::delayedReprobe);
    EXPECT_EQ(run.selectionInUse, SelectionProbeResult::notAttempted("target_reprobed"));
    EXPECT_FALSE(diag(*stage, "cap_telegram_reprobe"));
    EXPECT_FALSE(run.telegramFieldSurface);
    EXPECT_TRUE(desktop.log().contains("Post-finalization re-probe substituting target"));
}

TEST_F(WebRuntimeChatRevalidationTest, FreshCaptureOfAnotherProcessIsNotTaken) {
    auto chat = webRuntimeChat(desktop);
    const auto target = pressedDark(chat);
    // The system reports another application's field as the focus while the chat is frontmost.
    auto other = nativeTextEditor(desktop);
    // The chat stays frontmost while the system-wide focus reports the other application's field.
    // The re-probe refuses the mismatched identity and keeps the original capture.
    desktop.workspace().bringToFront(chat.app.pid);
    desktop.accessibility().setSystemWideFocus(&other.field);

    const auto stage = revalidate(target, nullptr);

    EXPECT_EQ(stage->run->pressReprobeLabel, "none");
    EXPECT_EQ(stage->run->capture, target);
    EXPECT_TRUE(desktop.log().contains("Post-finalization re-probe skipped: fresh capture identity drifted"));
}

TEST_F(WebRuntimeChatRevalidationTest, DiscordIsReprobedOnlyWithItsSmartInsertion) {
    for (const bool discord : {false, true}) {
        SCOPED_TRACE(discord ? "smart insertion on" : "smart insertion off");
        // Without the switch the re-probe leaves the window captured (label none). With it, the
        // text-area composer is substituted.
        setFlag("discordSmartInsertionEnabled", discord);
        auto chat = webRuntimeChat(desktop, std::chrono::milliseconds(120), "com.hnc.Discord");
        const auto target = pressedDark(chat);

        const auto stage = revalidate(target, nullptr);

        EXPECT_EQ(stage->run->pressReprobeLabel, discord ? "electron_substituted" : "none");
        EXPECT_EQ(stage->run->capture.role, discord ? "AXTextArea" : "AXWindow");
    }
}

TEST_F(WebRuntimeChatRevalidationTest, DiscordComposerMustPassTheComposerTest) {
    setFlag("discordSmartInsertionEnabled", true);
    auto chat = webRuntimeChat(desktop, std::chrono::milliseconds(120), "com.hnc.Discord");
    // A composer described as a search text field fails the composer check, so no substitution
    // happens.
    chat.composer.set("AXRoleDescription", AXValue("search text field"));
    const auto target = pressedDark(chat);

    const auto stage = revalidate(target, nullptr);

    EXPECT_EQ(stage->run->pressReprobeLabel, "none");
    EXPECT_TRUE(
        desktop.log().contains("Post-finalization re-probe skipped: Discord focused input is not a verified composer"));
}

TEST_F(TargetRevalidationTest, CodeEditorsAreReprobedOnlyWhenAdmittedAndSwitchedOn) {
    auto editor = codeEditorWithTerminal(desktop);
    const auto target = targetOf(editor.app, editor.window);
    // The environment is built once and reused. The flag changes made after it still change the
    // outcome, so the flags are read when each re-probe runs.
    const auto environment = this->environment();
    setFlag("electronReprobeDualSurfaceEnabled", true);

    // With the flag on, the full re-validation of the window leaves the label none and logs no
    // flag-off skip.
    const auto first = revalidate(target, nullptr);
    EXPECT_EQ(first->run->pressReprobeLabel, "none");
    EXPECT_FALSE(desktop.log().contains("Post-finalization re-probe skipped: dual-surface inclusion flag off"));

    // Called directly with the flag off, the re-probe returns nothing and logs the flag-off skip.
    setFlag("electronReprobeDualSurfaceEnabled", false);
    EXPECT_FALSE(postFinalizationReprobe(environment, target, true, nullptr));
    EXPECT_TRUE(desktop.log().contains("Post-finalization re-probe skipped: dual-surface inclusion flag off"));

    // Admitted and switched on: the source editor is no chat panel, the chat panel's composer is taken.
    setFlag("electronReprobeDualSurfaceEnabled", true);
    // A focused source editor is not taken and is declined by the acceptance guard.
    editor.editor.set("AXIdentifier", AXValue("workbench.editor.monaco")).focus();
    EXPECT_FALSE(postFinalizationReprobe(environment, target, true, nullptr));
    EXPECT_TRUE(desktop.log().contains("Post-finalization re-probe declined: dual-surface acceptance guard"));

    // A chat-panel text area with its identifier and frame, placed under the window. Once focused,
    // it is the element the re-probe returns, as a replacement reached because the press target
    // was unresolved.
    auto& chat = editor.window.addChild("AXGroup").addChild("AXTextArea");
    chat.set("AXIdentifier", AXValue("workbench.panel.chat.input")).setFrame({{300, 640}, {800, 60}}).makeText();
    chat.focus();
    const auto found = postFinalizationReprobe(environment, target, true, nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->capture.element, desktop.accessibility().element(chat));
    EXPECT_TRUE(found->replacedElement);
    EXPECT_EQ(found->reason, PostFinalizationReprobeRuntime::EntryReason::unresolvedPressTarget);
    EXPECT_TRUE(desktop.log().contains("Post-finalization re-probe dual-surface acceptance passed"));
}

TEST_F(TargetRevalidationTest, TextFieldOfAnotherHostIsNeitherReprobedNorRescued) {
    anchorAtPress = true; // the press target is re-validated
    auto editor = nativeTextEditor(desktop);
    // A text field in a host none of the rules cover: no re-probe, a bundle-mismatch verdict, and
    // capture and press selection left as they were.
    const auto target = targetOf(editor.app, editor.field);

    const auto stage = revalidate(target, nullptr);

    EXPECT_EQ(stage->run->pressReprobeLabel, "none");
    EXPECT_EQ(stage->run->browserReprobeVerdict.telemetryLabel(), "notRun_bundleMismatch");
    EXPECT_EQ(stage->run->capture, target);
    EXPECT_EQ(stage->run->selectionInUse, kPressSelection);
    EXPECT_FALSE(diag(*stage, "cap_telegram_press_window"));
}

} // namespace
} // namespace orvane
