// The pipeline's stages between the press-time snapshot and the route once more, with the production rescues in place
// of the scripted ones: the cold web-runtime wait that catches a waking composer through the re-probe rules, the
// browser menu's owner re-validated by the resolver itself, the messenger's drift before activation, the Safari
// page's substitute found by the cold-container preflight, and a chat window target that the re-probe turns into its
// composer before the blind Electron chat route is ever asked. Each row runs to where the text lands (or is held).

#include "RescueServicesPipelineSupport.h"
#include "orvane/injection/pipeline/PreActivationGuardsStage.h"
#include "orvane/injection/targeting/InjectionFlags.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

class LaterStagesWithRescueServicesTest : public testsupport::RescueServicesPipelineBase {
protected:
    DiagnosticFields metadata;
    std::string rendered;
    int dispatchedCallbacks = 0;

    TextInjectionResult deliver(std::string text, FocusedElementCapture target) {
        auto request = requestFor(std::move(text), std::move(target));
        request.onPlannerMetadata = [this](const DiagnosticFields& fields) {
            for (const auto& [key, value] : fields) {
                metadata.insert_or_assign(key, value);
            }
        };
        request.onRenderedText = [this](const std::string& text) { rendered = text; };
        request.onPasteDispatched = [this] { ++dispatchedCallbacks; };
        return inject(std::move(request));
    }
    static std::string trace(const TextInjectionResult& result, std::string_view key) {
        return traced(result.verificationTrace, key);
    }
};

TEST_F(LaterStagesWithRescueServicesTest, TheColdWaitCatchesAWakingComposerThroughTheProductionReprobeRules) {
    setFlag(injection_flag_key::electronColdInjectWait, true);
    // Still dark when the target is re-validated; awake 400 ms after the re-validation's capture warmed it.
    auto chat = fixtures::webRuntimeChat(desktop, 400ms);
    const auto target = targetOf(chat.app, chat.window);

    const auto result = deliver("Привет из ожидания", target);

    EXPECT_EQ(metadata["aprime_outcome"], "caught");
    EXPECT_EQ(metadata["press_reprobe"], "electron_aprime_substituted");
    EXPECT_NE(metadata["aprime_ticks"], "0");
    EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::delayedReprobe) << result.debugDescription;
    EXPECT_FALSE(rendered.empty());
    EXPECT_EQ(chat.composer.value(), rendered);
    const auto caught = desktop.log().last("electron_cold_inject_wait caught");
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->field("fresh_role"), "AXTextArea");
}

TEST_F(LaterStagesWithRescueServicesTest, TheMenuOwnerGuardAsksTheResolverAgainAndRefusesARecreatedField) {
    anchorAtPress = true; // the menu owner is the press target's
    setFlag(injection_flag_key::browserMenuFocusRescue, true);
    for (const bool recreated : {false, true}) {
        SCOPED_TRACE(recreated ? "the page re-created its field" : "the proof still holds");
        auto menu = fixtures::browserAutocompleteMenu(desktop);
        const auto target = capturedAtPress();
        ASSERT_EQ(target.provenance, FocusedElementCaptureProvenance::browserMenuOwnerRelation);
        ASSERT_EQ(target.element, elementOf(menu.pageField));
        platform::sim::SimAXNode* field = &menu.pageField;
        const auto typed = field->value();
        if (recreated) {
            field = &desktop.accessibility().recreate(menu.pageField);
            fixtures::relateMenuTo(desktop, menu.menu, fixtures::MenuOwnerRelation::linkedUIElements, {field});
        }
        desktop.log().clear();

        const auto result = deliver("поиск", target);

        if (recreated) {
            EXPECT_EQ(result.debugDescription, "Browser menu owner relationship or window changed before injection.");
            EXPECT_EQ(trace(result, "support_insertion_reason"), "unsafe_target");
            EXPECT_TRUE(desktop.log().contains("browser_menu_owner_revalidation declined"));
            EXPECT_EQ(field->value(), typed);
        } else {
            EXPECT_EQ(result.outcome, TextInjectionOutcome::injected) << result.debugDescription;
            EXPECT_FALSE(desktop.log().contains("browser_menu_owner_revalidation declined"));
            EXPECT_TRUE(field->value().starts_with(typed) && field->value().ends_with("поиск")) << field->value();
        }
        EXPECT_TRUE(ax.unrestored().empty());
    }
}

TEST_F(LaterStagesWithRescueServicesTest, AMessengerFieldThatDriftedBeforeActivationIsRefusedUnderTheProductionRules) {
    for (const bool fallback : {true, false}) {
        SCOPED_TRACE(fallback ? "fallback on" : "fallback off");
        setFlag(injection_flag_key::terminalElectronChatBlindPaste, fallback);
        auto messenger = fixtures::messengerComposer(desktop);
        const auto target = capturedAtPress();
        ASSERT_EQ(target.element, elementOf(messenger.composer));
        auto stages = runStagesBeforeActivation(pressRequestFor("Привет", target));
        auto& run = *stages->run;
        ASSERT_EQ(run.pressReprobeLabel, "telegram_same_target_validated");
        ASSERT_TRUE(run.isTelegramTarget);
        // The user clicks into the chat search after the re-validation.
        messenger.searchField.makeText().focus();

        const PipelineEnvironment environment{{DeliveryContext::from(ports, defaults), delivery, rescues, *service},
                                              rescues};
        const auto decision = guardBeforeActivation(environment, run);

        ASSERT_TRUE(decision.ended);
        const auto& values = run.boxes.captureDiag->values;
        if (fallback) {
            EXPECT_EQ(decision.ended->method, TextInjectionMethod::terminalElectronChatBlindPaste);
            EXPECT_EQ(values.at("press_reprobe"), "telegram_drifted_terminal_fallback");
        } else {
            EXPECT_EQ(decision.ended->debugDescription,
                      "Telegram focus changed after validation; automatic focus restoration was refused.");
            EXPECT_EQ(values.at("press_reprobe"), "telegram_drifted_before_activation");
            EXPECT_EQ(messenger.searchField.value(), "");
        }
        EXPECT_EQ(messenger.composer.value(), "");
    }
}

TEST_F(LaterStagesWithRescueServicesTest, TheSafariPreflightFindsTheMainLandmarksComposerAndItTakesThePaste) {
    setFlag(injection_flag_key::safariColdContainerAbort, true);
    setFlag(injection_flag_key::safariColdInjectSubstitute, true);
    desktop.pasteboard().writeTextFromOtherApplication("user's clipboard");
    for (const bool twoAreas : {false, true}) {
        SCOPED_TRACE(twoAreas ? "two text areas in the main landmark" : "one text area in the main landmark");
        auto page = fixtures::coldSafariPage(desktop);
        auto* second = twoAreas ? &page.main.addChild("AXTextArea").makeText() : nullptr;
        metadata.clear();
        dispatchedCallbacks = 0;

        const auto result = deliver("Ответ готов", targetOf(page.app, page.webArea));

        EXPECT_EQ(page.sidebar.value(), "");
        if (twoAreas) {
            EXPECT_EQ(traced(result.captureDiag, "cap_force_abort"), "preflight_nil");
            EXPECT_NE(result.outcome, TextInjectionOutcome::injected) << result.debugDescription;
            EXPECT_EQ(page.composer.value(), "");
            EXPECT_EQ(second->value(), "");
        } else {
            EXPECT_EQ(traced(result.captureDiag, "cap_force_abort"), "forced");
            EXPECT_EQ(traced(result.captureDiag, "cap_force_abort_focus"), "took");
            EXPECT_EQ(result.method, TextInjectionMethod::clipboardPaste) << result.debugDescription;
            EXPECT_EQ(result.outcome, TextInjectionOutcome::injected);
            EXPECT_EQ(page.composer.value(), "Ответ готов");
            EXPECT_EQ(dispatchedCallbacks, 0);
            const auto line = desktop.log().last("safari_cold_substitute");
            ASSERT_TRUE(line);
            EXPECT_EQ(line->field("resolved"), "yes");
        }
        EXPECT_EQ(desktop.pasteboard().contentsString(), "user's clipboard");
        EXPECT_TRUE(ax.unrestored().empty());
    }
}

// The arrangement in which the scripted rescues reach the blind Electron chat route's declines (a chat's window that
// cannot take the focus captured while its composer has it) never gets there with the production rescues: the
// re-validation's re-probe finds the composer, the plan inserts and the ordinary paste lands in it.
TEST_F(LaterStagesWithRescueServicesTest, AChatWindowTargetIsReprobedToItsComposerBeforeAnyBlindRouteIsAsked) {
    setFlag(injection_flag_key::electronChatForceSyntheticPaste, true);
    setFlag(injection_flag_key::deadElectronChatBlindPaste, true);
    for (const std::string bundle : {"com.tinyspeck.slackmacgap", "com.anthropic.claudefordesktop"}) {
        SCOPED_TRACE(bundle);
        auto chat = fixtures::webRuntimeChat(desktop, 120ms, bundle);
        chat.ax.setDark(false);
        chat.window.setFocusMode(platform::sim::SimFocusMode::ignore);
        metadata.clear();
        rendered.clear();

        const auto result = deliver("Ответ готов", targetOf(chat.app, chat.window));

        EXPECT_EQ(trace(result, "c_guard_result"), "<absent>") << result.debugDescription;
        EXPECT_EQ(metadata["plan_operation"], "insert");
        EXPECT_EQ(result.method, TextInjectionMethod::clipboardPaste) << result.debugDescription;
        EXPECT_FALSE(rendered.empty());
        EXPECT_EQ(chat.composer.value(), rendered);
        EXPECT_EQ(metadata["press_reprobe"], "electron_substituted");
    }
}

} // namespace
} // namespace orvane
