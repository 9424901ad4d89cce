// The pipeline's entry through the injection service: the refusals before any work on the target, in the order they
// are tested, and the run values later stages read.

#include "PipelineTestSupport.h"

#include "orvane/injection/pipeline/PipelineEntryStage.h"

namespace orvane {
namespace {

using namespace testsupport;
using platform::sim::fixtures::nativeTextEditor;
using platform::sim::fixtures::passwordManager;

// Adds nothing to PipelineTestBase; the tests use its desktop, rescues and injection helpers.
class PipelineEntryTest : public PipelineTestBase {};

// A blank transcript is refused in both rows without touching the clipboard or the field. When
// serverFormattingAvailable is set, the raw text still reaches the rendered-text sink once. The
// trimmed row sinks nothing.
TEST_F(PipelineEntryTest, BlankTranscriptIsRefusedWithoutTouchingTheClipboardAndVerbatimStillReachesTheSink) {
    struct Row {
        const char* name;
        bool verbatim;
        std::vector<std::string> sunk;
    };
    const std::vector<Row> rows = {{"trimmed", false, {}}, {"verbatim", true, {" \n\t "}}};
    auto editor = nativeTextEditor(desktop);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto changeCount = desktop.pasteboard().changeCount();
        std::vector<std::string> sunk;
        auto request = requestFor(" \n\t ", targetOf(editor.app, editor.field));
        request.serverFormattingAvailable = row.verbatim;
        request.onRenderedText = [&sunk](const std::string& text) { sunk.push_back(text); };
        const auto result = inject(std::move(request));

        EXPECT_EQ(result.method, TextInjectionMethod::none);
        EXPECT_EQ(result.outcome, TextInjectionOutcome::skippedEmptyTranscript);
        EXPECT_EQ(result.statusDescription, "No transcript was produced, so nothing was injected.");
        EXPECT_EQ(result.debugDescription, "The transcript was empty after cloud transcription finalization.");
        EXPECT_EQ(result.deliveryVerification, TextDeliveryVerification::notVerified);
        EXPECT_FALSE(result.deliveryVerificationWasExplicit);
        // resolutionStage none shows that the refusal came before any resolution stage ran.
        EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::none);
        EXPECT_EQ(sunk, row.sunk);
        EXPECT_EQ(desktop.pasteboard().changeCount(), changeCount);
        EXPECT_EQ(editor.field.value(), "");
    }
}

TEST_F(PipelineEntryTest, MissingTargetAndQuitApplicationAreHeldWithTheirReasons) {
    auto editor = nativeTextEditor(desktop);
    const auto target = targetOf(editor.app, editor.field);

    // A request with no target is held for a manual copy with the no_target reason, and it
    // resolves at the copyOnly stage.
    const auto noTarget = inject(requestFor("Привет, мир.", std::nullopt));
    EXPECT_EQ(noTarget.method, TextInjectionMethod::clipboardReady);
    EXPECT_EQ(noTarget.debugDescription, "No safe focus target was available at delivery time.");
    EXPECT_EQ(noTarget.verificationTrace->at("support_insertion_reason"), "no_target");
    EXPECT_EQ(noTarget.resolutionStage, TextInjectionResolutionStage::copyOnly);

    // The application quits after its target was captured, so the request carries a target whose
    // process is gone. The change count is read afterwards, to show that the hold does not write
    // the clipboard.
    desktop.workspace().quit(editor.app.pid);
    const auto changeCount = desktop.pasteboard().changeCount();
    const auto exited = inject(requestFor("Привет, мир.", target));
    EXPECT_EQ(exited.outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_EQ(exited.debugDescription, "The original target application is no longer running.");
    EXPECT_EQ(exited.verificationTrace->at("support_insertion_reason"), "target_exited");
    EXPECT_FALSE(exited.copyOnlyManualRecovery);
    EXPECT_FALSE(exited.anchorDriftAborted);
    EXPECT_EQ(desktop.pasteboard().changeCount(), changeCount);
}

// The secure-field refusal is tested before the exit check: the vault has quit, yet the outcome is
// blockedSecureField. useReprobeRules arms the reprobe rescues, so the empty capture lists and the
// absence of any activate call show that no reprobe was tried.
TEST_F(PipelineEntryTest, SecureFieldIsTestedBeforeTheQuitApplicationAndNeverReprobed) {
    auto vault = passwordManager(desktop);
    auto target = targetOf(vault.app, vault.field);
    ASSERT_TRUE(target.isSecureTextField());
    desktop.workspace().quit(vault.app.pid);
    useReprobeRules();

    const auto result = inject(requestFor("hunter2", target));

    EXPECT_EQ(result.outcome, TextInjectionOutcome::blockedSecureField) << result.debugDescription;
    EXPECT_EQ(result.statusDescription, "Refused to inject into a secure text field.");
    EXPECT_TRUE(injectRescues.directFocusCaptures.empty());
    EXPECT_TRUE(injectRescues.coldTabSnapshots.empty());
    EXPECT_EQ(desktop.callLog().count("workspace.activate"), 0U);
}

// enterPipeline yields nothing when the run continues, and the assertions then read the values it
// stored. The text is trimmed in every row. A trailing space or no-break space sets
// transcriptEndsWithWhitespace to true, while a trailing newline sets it to false. The request's
// selection probe is kept only for a press anchor: the fresh row gets
// notAttempted("fresh_anchor"), even though its request carries selected("picked").
TEST_F(PipelineEntryTest, RunValuesFollowTheAnchorTheTextAndThePressWarmth) {
    auto editor = nativeTextEditor(desktop);
    auto target = targetOf(editor.app, editor.field);
    target.osReportedPressRole = "AXWindow";
    // The warmup reports attributeUnsupported and a cache miss. The run stores the miss as the
    // string "false" and the error as its numeric code in text.
    target.warmupOutcome = AXWarmupOutcome{target.bundleIdentifier,
                                           target.processIdentifier,
                                           platform::AXError::attributeUnsupported,
                                           std::nullopt,
                                           12,
                                           false};
    // The role rule echoes its input, so warmRoleClass "class_of_AXWindow" shows that the class is
    // taken from the OS-reported press role.
    injectRescues.roleClassRule = [](const auto&, const std::optional<std::string>& role) {
        return "class_of_" + role.value_or("nil");
    };
    injectRescues.warmStimulusReport = ChromiumWarmStimulusReport{"complete", 240, 11, 9, 1, 1};

    struct Row {
        const char* name;
        std::string transcript;
        InjectionAnchor anchor;
        std::string text;
        std::optional<bool> endsWithWhitespace;
        SelectionProbeResult selection;
    };
    const std::vector<Row> rows = {
        {"press, trailing space", "  Встреча в пять. ", InjectionAnchor::press(), "Встреча в пять.", true,
         SelectionProbeResult::selected("picked")},
        {"press, trailing newline", "Встреча в пять.\n", InjectionAnchor::press(), "Встреча в пять.", false,
         SelectionProbeResult::selected("picked")},
        {"fresh, no-break space", "Встреча\u00a0", InjectionAnchor::fresh(5), "Встреча", true,
         SelectionProbeResult::notAttempted("fresh_anchor")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto request = requestFor(row.transcript, target);
        request.anchor = row.anchor;
        request.selectionProbe = SelectionProbeResult::selected("picked");
        auto stage = stageRun(std::move(request));
        auto& run = *stage->run;

        ASSERT_FALSE(enterPipeline(environment(), run));
        EXPECT_EQ(run.text, row.text);
        EXPECT_EQ(run.transcriptEndsWithWhitespace, row.endsWithWhitespace);
        EXPECT_EQ(run.selectionInUse, row.selection);
        EXPECT_EQ(run.pressRole, "AXWindow");
        EXPECT_EQ(run.warmRoleClass, "class_of_AXWindow");
        EXPECT_EQ(run.warmupCacheHit, "false");
        EXPECT_EQ(run.warmupManualError,
                  std::to_string(platform::axErrorCode(platform::AXError::attributeUnsupported)));
        EXPECT_EQ(run.warmStimulus.outcome, "complete");
        EXPECT_EQ(run.warmStimulus.elapsedMs, 240);
        // These four values hold their entry defaults. No reprobe, browser rescue or cold wait has
        // run at entry.
        EXPECT_EQ(run.pressReprobeLabel, "none");
        EXPECT_EQ(run.browserRescueDetail, "off");
        EXPECT_EQ(run.coldWaitOutcome, "n/a");
        EXPECT_EQ(run.coldWaitMilliseconds, -1);
    }
}

// With no role rule or stimulus report, the class reads "n/a" and the stimulus stays
// default-constructed ("n/a", -1 ms). A warmup served from cache reports "cache" in place of an
// error code.
TEST_F(PipelineEntryTest, WithoutRescuesTheWarmthReadsAsNothingMeasured) {
    auto editor = nativeTextEditor(desktop);
    auto target = targetOf(editor.app, editor.field);
    target.warmupOutcome =
        AXWarmupOutcome{target.bundleIdentifier, target.processIdentifier, std::nullopt, std::nullopt, 0, true};
    auto stage = stageRun(requestFor("Текст", target));
    ASSERT_FALSE(enterPipeline(environment(), *stage->run));

    EXPECT_EQ(stage->run->warmRoleClass, "n/a");
    EXPECT_EQ(stage->run->warmupCacheHit, "true");
    EXPECT_EQ(stage->run->warmupManualError, "cache");
    EXPECT_EQ(stage->run->warmStimulus, ChromiumWarmStimulusReport{});
    EXPECT_EQ(stage->run->warmStimulus.outcome, "n/a");
    EXPECT_EQ(stage->run->warmStimulus.elapsedMs, -1);
}

} // namespace
} // namespace orvane
