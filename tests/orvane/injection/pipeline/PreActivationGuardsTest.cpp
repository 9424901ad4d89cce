// The guards and fast paths before activation, row by row of their decision table: the terminal first, the browser
// menu's owner, the fresh anchor, the target already in place, the messenger that drifted, the coding assistant's
// window, and activation otherwise.

#include "PipelineTestSupport.h"

#include "orvane/injection/pipeline/PipelineEntryStage.h"
#include "orvane/injection/pipeline/PreActivationGuardsStage.h"
#include "orvane/injection/pipeline/PressTimeSnapshotStage.h"
#include "orvane/injection/pipeline/TargetRevalidationStage.h"
#include "orvane/injection/routes/SyntheticEventTag.h"

namespace orvane {
namespace {

using namespace testsupport;
using namespace platform::sim::fixtures;

// Runs either the whole service or the stages up to the pre-activation guards. It observes
// activation through the call log and through the latency ledger's activation fact.
class PreActivationGuardsTest : public PipelineTestBase {
protected:
    // Counts `workspace.activate` calls recorded by the simulated desktop since the fixture was
    // created.
    std::size_t activations() { return desktop.callLog().count("workspace.activate"); }

    // Empty when the result has no ledger or the ledger recorded no activation decision; otherwise
    // the recorded decision string.
    std::optional<std::string> activationFact(const TextInjectionResult& result) {
        if (!result.latencyLedger || !result.latencyLedger->contains("activation_called")) {
            return std::nullopt;
        }
        return result.latencyLedger->at("activation_called");
    }

    // The stages up to the guards, then the guards.
    std::pair<std::unique_ptr<StageRun>, PreActivationDecision> guard(InjectionRequest request) {
        // Boxes are built as the service builds them. Each stage returns a value that is falsy
        // when it does not end the run, so all three must continue before the guard is reached.
        auto stage = stageRun(std::move(request));
        const auto environment = this->environment();
        EXPECT_FALSE(enterPipeline(environment, *stage->run));
        EXPECT_FALSE(revalidateTarget(environment, *stage->run));
        EXPECT_FALSE(takePressTimeSnapshot(environment, *stage->run));
        // The decision either ends the run with a result in `ended`, or says through `activate`
        // whether activation follows.
        auto decision = guardBeforeActivation(environment, *stage->run);
        return {std::move(stage), std::move(decision)};
    }
};

TEST_F(PreActivationGuardsTest, TerminalIsServedFirstEvenForAFreshAnchorThatDrifted) {
    auto host = terminal(desktop);
    auto request = requestFor("ls", targetOf(host.app, host.field));
    // A fresh anchor at uptime 0. The editor created on the next line then takes the front, so the
    // anchor has drifted.
    request.anchor = InjectionAnchor::fresh(0);
    unregisteredEditor(desktop, true);

    const auto result = inject(std::move(request));

    // The terminal guard runs before the drift check. The result shows the terminal decision, with
    // no drift abort and no paste.
    EXPECT_EQ(result.captureDiag->at("integrated_terminal_guard"), "single_paste");
    EXPECT_EQ(result.debugDescription, "Terminal input was not eligible for automatic paste.");
    EXPECT_FALSE(result.anchorDriftAborted);
    EXPECT_TRUE(commandVTags().empty());
}

TEST_F(PreActivationGuardsTest, BrowserMenuOwnerCaptureNeedsItsSwitchAndAProofThatStillHolds) {
    auto page = browserAutocompleteMenu(desktop);
    auto target = targetOf(page.app, page.pageField);
    // Marks the capture as derived from a browser menu-owner relation, which makes the guard check
    // the proof against the captured element and window.
    target.provenance = FocusedElementCaptureProvenance::browserMenuOwnerRelation;
    auto& accessibility = desktop.accessibility();
    const BrowserMenuOwnerProof proof{accessibility.element(page.menu), accessibility.element(page.menuItem),
                                      accessibility.element(page.pageField), accessibility.element(page.window),
                                      MenuOwnerProofKind::linkedUIElement};
    struct Row {
        const char* name;
        bool rescueSwitch;
        std::optional<BrowserMenuOwnerProof> proof;
        bool held;
    };
    // The same proof, but its candidate is the web area rather than the captured page field, so it
    // no longer vouches for this target.
    auto stranger = proof;
    stranger.candidateElement = accessibility.element(page.webArea);
    const std::vector<Row> rows = {{"switch off", false, proof, true},
                                   {"switch on", true, proof, false},
                                   {"no proof", true, std::nullopt, true},
                                   {"proof of another element", true, stranger, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setFlag("browserMenuFocusRescueEnabled", row.rescueSwitch);
        auto withProof = target;
        withProof.browserMenuOwnerProof = row.proof;

        const auto result = inject(requestFor("поиск", withProof));

        // A held row is recognized by this exact debug description.
        const bool held =
            result.debugDescription == "Browser menu owner relationship or window changed before injection.";
        EXPECT_EQ(held, row.held) << result.debugDescription;
        if (row.held) {
            EXPECT_EQ(result.verificationTrace->at("support_insertion_reason"), "unsafe_target");
            EXPECT_FALSE(result.copyOnlyManualRecovery);
        }
    }
}

TEST_F(PreActivationGuardsTest, FreshAnchorIsHeldWhenItsApplicationLeftTheFrontAndUsedAsItIsOtherwise) {
    auto editor = unregisteredEditor(desktop, true);
    auto& other = editor.window.addChild("AXTextArea").makeText();
    // The same request is injected twice below; only the desktop changes between the two
    // injections.
    auto request = requestFor("текст", targetOf(editor.app, editor.field));
    request.anchor = InjectionAnchor::fresh(0);
    other.focus(); // not focused, but frontmost: a fresh anchor is not activated anyway
    const auto before = activations();

    const auto inPlace = inject(request);

    EXPECT_EQ(activations(), before);
    // A fresh anchor whose application is still frontmost records no activation decision at all.
    EXPECT_FALSE(activationFact(inPlace));
    EXPECT_NE(inPlace.debugDescription,
              "fresh_anchor_drift_aborted: the fresh target app is no longer frontmost at inject time.");

    // A second application becomes frontmost, so the fresh anchor's application has left the
    // front.
    unregisteredEditor(desktop, true, "com.example.other");
    const auto drifted = inject(request);
    EXPECT_EQ(drifted.debugDescription,
              "fresh_anchor_drift_aborted: the fresh target app is no longer frontmost at inject time.");
    EXPECT_EQ(drifted.verificationTrace->at("support_insertion_reason"), "focus_changed");
    EXPECT_TRUE(drifted.copyOnlyManualRecovery);
    EXPECT_TRUE(drifted.anchorDriftAborted);
    // Even the drift abort activates nothing.
    EXPECT_EQ(activations(), before);
}

TEST_F(PreActivationGuardsTest, ReadyTargetSkipsActivationAndOthersAreActivated) {
    auto editor = unregisteredEditor(desktop, true);
    // A press anchor whose field is still focused and frontmost skips activation as ready.
    const auto ready = inject(pressRequestFor("раз", targetOf(editor.app, editor.field)));
    EXPECT_EQ(activationFact(ready), "skipped_ready");

    auto& other = editor.window.addChild("AXTextArea").makeText();
    // Focus moves to a sibling field, so the captured field is no longer ready. Exactly one
    // activation follows, and the accessibility write still succeeds.
    other.focus();
    const auto before = activations();
    const auto moved = inject(pressRequestFor("два", targetOf(editor.app, editor.field)));
    EXPECT_EQ(activationFact(moved), "true");
    EXPECT_EQ(activations(), before + 1);
    EXPECT_EQ(moved.method, TextInjectionMethod::accessibilityValue);
}

TEST_F(PreActivationGuardsTest, MessengerThatDriftedBeforeActivationTakesItsFallbackOrTheHud) {
    for (const bool fallback : {true, false}) {
        SCOPED_TRACE(fallback ? "fallback on" : "fallback off");
        // The switch chooses between the blind paste fallback and a hold for manual recovery.
        setFlag("terminalElectronChatBlindPasteEnabled", fallback);
        useReprobeRules();
        auto messenger = messengerComposer(desktop);
        auto stage = stageRun(pressRequestFor("Привет", targetOf(messenger.app, messenger.composer)));
        const auto environment = this->environment();
        ASSERT_FALSE(enterPipeline(environment, *stage->run));
        ASSERT_FALSE(revalidateTarget(environment, *stage->run));
        // Revalidation recorded that the same target was validated; the drift is introduced only
        // after the snapshot.
        ASSERT_EQ(stage->run->pressReprobeLabel, "telegram_same_target_validated");
        ASSERT_FALSE(takePressTimeSnapshot(environment, *stage->run));
        // Focus moves to the search field between the snapshot and the guard, so the guard sees a
        // drifted composer.
        messenger.searchField.makeText().focus();

        const auto decision = guardBeforeActivation(environment, *stage->run);

        ASSERT_TRUE(decision.ended);
        const auto& values = stage->run->boxes.captureDiag->values;
        if (fallback) {
            EXPECT_EQ(decision.ended->method, TextInjectionMethod::terminalElectronChatBlindPaste);
            EXPECT_EQ(values.at("cap_telegram_reprobe"), "drifted_terminal_fallback");
            EXPECT_EQ(values.at("press_reprobe"), "telegram_drifted_terminal_fallback");
        } else {
            EXPECT_EQ(decision.ended->debugDescription,
                      "Telegram focus changed after validation; automatic focus restoration was refused.");
            EXPECT_TRUE(decision.ended->copyOnlyManualRecovery);
            EXPECT_EQ(values.at("cap_telegram_reprobe"), "drifted_before_activation");
            EXPECT_EQ(values.at("press_reprobe"), "telegram_drifted_before_activation");
        }
    }
}

TEST_F(PreActivationGuardsTest, CodingAssistantWindowTakesTheBlindFastPathOnlyWithAStableWindow) {
    struct Row {
        const char* name;
        bool windowUnreadable;
        bool forceSwitch;
        bool fastPath;
    };
    const std::vector<Row> rows = {{"stable window", false, true, true},
                                   {"window identity unavailable", true, true, false},
                                   {"switch off", false, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setFlag("electronChatForceSyntheticPasteEnabled", row.forceSwitch);
        auto chat = webRuntimeChat(desktop, std::chrono::milliseconds(120), "com.openai.codex");
        // The focus read on the application root fails, so the window's identity cannot be
        // confirmed.
        chat.ax.setDark(false); // the composer has the focus, so the captured window is not ready
        if (row.windowUnreadable) {
            chat.ax.root().failAttribute("AXFocusedWindow", platform::AXError::cannotComplete);
        }

        const auto [stage, decision] = guard(pressRequestFor("сделай", targetOf(chat.app, chat.window)));

        EXPECT_FALSE(decision.ended);
        // No row ends the run. Activation is requested exactly when the blind fast path is not
        // taken.
        EXPECT_EQ(decision.activate, !row.fastPath);
        const auto ledger = stage->run->boxes.ledger->snapshot();
        // The fast path is recognized by its ledger entry; a missing ledger or a missing entry
        // counts as not taken.
        const bool skipped = ledger && ledger->contains("activation_called") &&
                             ledger->at("activation_called") == "skipped_blind_fast_path";
        EXPECT_EQ(skipped, row.fastPath);
    }
}

} // namespace
} // namespace orvane
