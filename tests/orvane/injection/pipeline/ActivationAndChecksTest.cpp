// Activation and the checks after it: the activation's timeline for applications that come forward at once, late,
// never, or have quit; and the Safari cold-container preflight with the substitute composer it finds.

#include "PipelineTestSupport.h"

#include "orvane/injection/pipeline/PipelineEntryStage.h"
#include "orvane/injection/pipeline/PostActivationChecksStage.h"
#include "orvane/injection/pipeline/TargetActivationStage.h"

namespace orvane {
namespace {

using namespace testsupport;
using namespace platform::sim::fixtures;
using namespace std::chrono_literals;
using platform::sim::SimActivation;

// Tests that drive single pipeline stages over the simulated desktop and its virtual clock. Each
// test stages a run with stageRun and passes it through enterPipeline first. It then calls the
// stage under test (activateTarget or guardTerminalAfterActivation) or the whole inject path, and
// reads the outcome from the run's ledger and capture-diagnostics boxes. The activation tests put
// another editor in front before activating, so the activation has something to bring forward. The
// Safari fixture shares one cold page and a planner-metadata hook; its tests set flags and seed
// injectRescues before they deliver.
class ActivationAndChecksTest : public PipelineTestBase {};

// Each row gives the expected virtual time spent waiting and the number of workspace activations.
// An application that never comes forward costs 28 polls of 25 ms (700 ms) plus the fixed 280 ms,
// so 980 ms in total. One that comes forward after 60 ms is seen at 75 ms, the first 25 ms step
// past 60, so 355 ms in total.
TEST_F(ActivationAndChecksTest, ActivationTimelineAndItsRecords) {
    struct Row {
        const char* name;
        SimActivation activation;
        bool quits;
        concurrency::Duration expected; // the waits only; every call adds a fraction of a millisecond
        // A quit application gets no activation request, yet it still pays the full 28-poll wait,
        // as its expected time shows.
        std::size_t requests;
    };
    const std::vector<Row> rows = {
        {"frontmost at once", SimActivation::immediate, false, 280ms, 1},
        {"comes forward after 60 ms", SimActivation::delayed, false, 75ms + 280ms, 1},
        {"never comes forward", SimActivation::ignored, false, 28 * 25ms + 280ms, 1},
        {"quit", SimActivation::immediate, true, 28 * 25ms + 280ms, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto editor = unregisteredEditor(desktop, true);
        editor.app.activation = row.activation;
        // The delay matters only for the delayed row; the other modes ignore it.
        editor.app.activationDelay = 60ms;
        auto stage = stageRun(requestFor("текст", targetOf(editor.app, editor.field)));
        // The entry stage must return no early result here, or the run would end before activation
        // and the timing below would mean nothing.
        ASSERT_FALSE(enterPipeline(environment(), *stage->run));
        nativeTextEditor(desktop); // the user is elsewhere when the transcript arrives
        if (row.quits) {
            desktop.workspace().quit(editor.app.pid);
        }
        // The recorded own activations are cleared per row, while the shared call log is not, so
        // its count is taken as a baseline and subtracted below.
        ownActivations.clear();
        const auto requests = desktop.callLog().count("workspace.activate");
        const auto start = time.now();

        run(activateTarget(environment(), *stage->run));

        const auto elapsed = time.now() - start;
        EXPECT_GE(elapsed, row.expected);
        // Expected time is a floor; the 5 ms ceiling above it leaves room only for the per-call
        // costs, not for an extra 25 ms poll.
        EXPECT_LT(elapsed, row.expected + 5ms);
        EXPECT_EQ(desktop.callLog().count("workspace.activate") - requests, row.requests);
        EXPECT_EQ(ownActivations.size(), row.requests);
        if (row.requests == 1) {
            EXPECT_EQ(ownActivations.front().first, editor.app.pid);
        }
        const auto ledger = stage->run->boxes.ledger->snapshot();
        ASSERT_TRUE(ledger);
        EXPECT_EQ(ledger->at("activation_called"), "true");
        // The ledger stores milliseconds as a decimal string; std::stoll throws if the value is
        // missing digits.
        const auto milliseconds = std::stoll(ledger->at("activation_ms"));
        EXPECT_GE(milliseconds, std::chrono::duration_cast<std::chrono::milliseconds>(row.expected).count());
        // The application ends up frontmost only if it honours activation and is still running.
        EXPECT_EQ(desktop.workspace().frontmostPid() == editor.app.pid,
                  row.activation != SimActivation::ignored && !row.quits);
    }
}

// An application that ignores activation would otherwise cost about 980 ms. Cancelling before the
// task runs skips the wait entirely, but the activation request is still made and recorded.
TEST_F(ActivationAndChecksTest, CancelledRunStillActivatesWithoutWaiting) {
    auto editor = unregisteredEditor(desktop, true);
    editor.app.activation = SimActivation::ignored;
    auto stage = stageRun(requestFor("текст", targetOf(editor.app, editor.field)));
    ASSERT_FALSE(enterPipeline(environment(), *stage->run));
    nativeTextEditor(desktop);
    const auto start = time.now();

    const auto environment = this->environment();
    // The task is spawned rather than run so that its handle can be cancelled before it makes
    // progress. runUntilDone then drives the clock until the task finishes.
    auto handle = concurrency::spawn(time.main(), activateTarget(environment, *stage->run));
    handle.cancel();
    runUntilDone(time, handle);

    EXPECT_LT(time.now() - start, 5ms);
    EXPECT_EQ(stage->run->boxes.ledger->snapshot()->at("activation_called"), "true");
}

// The first delivery keeps focus in the field, so readiness is recorded as true and no Safari
// preflight is attempted.
TEST_F(ActivationAndChecksTest, ReadinessAfterActivationIsRecorded) {
    auto editor = unregisteredEditor(desktop, true);
    const auto ready = inject(requestFor("раз", targetOf(editor.app, editor.field)));
    EXPECT_EQ(ready.latencyLedger->at("activation_ready_after"), "true");
    EXPECT_EQ(ready.captureDiag->at("cap_force_abort"), "not_attempted");

    auto& other = editor.window.addChild("AXTextArea").makeText();
    // The target is captured before the focus moves, so the second request still names the
    // original field.
    const auto target = targetOf(editor.app, editor.field);
    other.focus();
    editor.field.setFocusMode(platform::sim::SimFocusMode::ignore); // activation cannot give the focus back
    const auto moved = inject(requestFor("два", target));
    EXPECT_EQ(moved.latencyLedger->at("activation_ready_after"), "false");
}

TEST_F(ActivationAndChecksTest, TerminalFoundAfterActivationGetsItsSinglePaste) {
    auto host = terminal(desktop);
    auto stage = stageRun(requestFor("ls -la", targetOf(host.app, host.field)));
    const auto environment = this->environment();
    ASSERT_FALSE(enterPipeline(environment, *stage->run));
    // Continuity is set directly rather than computed, so the guard sees a stable window.
    stage->run->continuity = TerminalBlindPreactivationContinuity::stable;

    // The surface is classified from the current context and capture, which is the input the guard
    // needs to recognise the terminal host.
    auto result = guardTerminalAfterActivation(
        environment, *stage->run,
        HostSurfaceClassifier::classifySurface(environment.readContext(), defaults, stage->run->capture));

    ASSERT_TRUE(result);
    EXPECT_EQ(result->method, TextInjectionMethod::terminalElectronChatBlindPaste);
    EXPECT_EQ(stage->run->boxes.captureDiag->values.at("integrated_terminal_guard"), "single_paste_post_activation");
    auto editor = unregisteredEditor(desktop, true);
    auto other = stageRun(requestFor("текст", targetOf(editor.app, editor.field)));
    ASSERT_FALSE(enterPipeline(environment, *other->run));
    // A plain editor with an empty surface classification yields no result and leaves the run to
    // continue.
    EXPECT_FALSE(guardTerminalAfterActivation(environment, *other->run, {}));
}

// Shares one cold Safari page, built from the fixture's desktop, across these tests.
class SafariColdPreflightTest : public ActivationAndChecksTest {
protected:
    SafariColdPage page = coldSafariPage(desktop);

    // Builds a substitute resolution for the given node with fixed depth 2 and two editable
    // candidates; tests put it in injectRescues.safariSubstitute.
    SafariColdInjectResolution resolutionOf(platform::sim::SimAXNode& element) {
        SafariColdInjectResolution resolution;
        resolution.element = desktop.accessibility().element(element);
        resolution.depth = 2;
        resolution.totalEditable = 2;
        return resolution;
    }
    // Installs a hook that copies the planner's diagnostic fields into metadata, so each test can
    // read the plan the pipeline chose.
    TextInjectionResult deliver(FocusedElementCapture target) {
        auto request = requestFor("Ответ готов", std::move(target));
        request.onPlannerMetadata = [this](const DiagnosticFields& fields) { metadata = fields; };
        return inject(std::move(request));
    }
    // Overwritten on each delivery, so after deliver it holds only that delivery's plan.
    DiagnosticFields metadata;
};

// Both switches are on and a substitute is resolved. The preflight forces the abort plan and
// focuses the composer, and the text still arrives by clipboard paste.
TEST_F(SafariColdPreflightTest, ResolvedPreflightForcesTheAbortAndFocusesTheComposer) {
    setFlag("safariColdContainerAbortEnabled", true);
    setFlag("safariColdInjectSubstituteEnabled", true);
    injectRescues.safariSubstitute = resolutionOf(page.composer);

    const auto result = deliver(targetOf(page.app, page.webArea));

    EXPECT_EQ(result.captureDiag->at("cap_force_abort"), "forced");
    EXPECT_EQ(result.captureDiag->at("cap_resolved_focused"), "false");
    EXPECT_EQ(metadata.at("plan_operation"), "abortNoClipboard");
    ASSERT_EQ(injectRescues.safariSubstitutes.size(), 1U);
    // The substitute lookup was made once and was given the page's window element.
    EXPECT_EQ(injectRescues.safariSubstitutes.front().second, desktop.accessibility().element(page.window));
    EXPECT_TRUE(page.composer.isFocused());
    EXPECT_TRUE(desktop.log().contains("safari_cold_container_abort forced=yes"));
    EXPECT_EQ(result.captureDiag->at("cap_force_abort_focus"), "took");
    EXPECT_EQ(result.method, TextInjectionMethod::clipboardPaste) << result.debugDescription;
    EXPECT_EQ(page.composer.value(), "Ответ готов");
}

TEST_F(SafariColdPreflightTest, FocusMovedAfterThePreflightLeavesTheComposerAlone) {
    setFlag("safariColdContainerAbortEnabled", true);
    setFlag("safariColdInjectSubstituteEnabled", true);
    injectRescues.safariSubstitute = resolutionOf(page.composer);
    // The user clicks into the sidebar while the pipeline plans.
    desktop.pasteboard().afterOwnCall("items", 1, [this] { page.sidebar.focus(); });

    // The sidebar takes the focus after the pasteboard's first own items call. The focus step
    // therefore finds a stale capture and leaves the composer unfocused and empty.
    const auto result = deliver(targetOf(page.app, page.webArea));

    EXPECT_EQ(result.captureDiag->at("cap_force_abort"), "forced");
    EXPECT_EQ(result.captureDiag->at("cap_force_abort_focus"), "stale_capture_manual");
    EXPECT_FALSE(result.captureDiag->contains("cap_resolved_focused"));
    EXPECT_FALSE(page.composer.isFocused());
    EXPECT_EQ(page.composer.value(), "");
}

TEST_F(SafariColdPreflightTest, PreflightNeedsBothSwitchesAndAReadyContainer) {
    // Either switch alone is not enough: with one of them off, the preflight is not attempted and
    // no substitute lookup is made.
    for (const auto& [abort, substitute] : {std::pair{false, true}, std::pair{true, false}}) {
        SCOPED_TRACE(abort ? "substitute off" : "abort off");
        setFlag("safariColdContainerAbortEnabled", abort);
        setFlag("safariColdInjectSubstituteEnabled", substitute);
        // Lookups are cleared per row, so the emptiness check covers only this row.
        injectRescues.safariSubstitutes.clear();

        const auto result = deliver(targetOf(page.app, page.webArea));

        EXPECT_EQ(result.captureDiag->at("cap_force_abort"), "not_attempted");
        EXPECT_TRUE(injectRescues.safariSubstitutes.empty());
    }
    setFlag("safariColdContainerAbortEnabled", true);
    setFlag("safariColdInjectSubstituteEnabled", true);
    // With both switches on but no substitute seeded, the preflight finds nothing and reports
    // preflight_nil.
    const auto nil = deliver(targetOf(page.app, page.webArea));
    EXPECT_EQ(nil.captureDiag->at("cap_force_abort"), "preflight_nil");
}

// With the probe switch on instead of the abort switch, an unready container gets one probe and
// one substitute lookup. The composer still ends up focused.
TEST_F(SafariColdPreflightTest, UnreadyContainerIsProbedAndGetsAFreshSubstitute) {
    setFlag("safariColdAXProbeEnabled", true);
    setFlag("safariColdInjectSubstituteEnabled", true);
    injectRescues.safariSubstitute = resolutionOf(page.composer);
    const auto target = targetOf(page.app, page.webArea);
    // The captured container lost the focus and activation cannot give it back: no preflight, the plan aborts.
    page.sidebar.focus();
    page.webArea.setFocusMode(platform::sim::SimFocusMode::ignore);

    const auto result = deliver(target);

    EXPECT_EQ(result.captureDiag->at("cap_force_abort"), "not_attempted");
    EXPECT_EQ(result.latencyLedger->at("activation_ready_after"), "false");
    EXPECT_EQ(injectRescues.safariProbes.size(), 1U);
    ASSERT_EQ(injectRescues.safariSubstitutes.size(), 1U);
    // Unlike the resolved preflight, this lookup carries no window element.
    EXPECT_FALSE(injectRescues.safariSubstitutes.front().second);
    EXPECT_EQ(result.captureDiag->at("cap_resolved_focused"), "false");
    EXPECT_TRUE(page.composer.isFocused());
}

} // namespace
} // namespace orvane
