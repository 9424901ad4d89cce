// The cold-inject wait for web-runtime chats and editors whose press found only a container: when it runs at all, its
// budget, the catch of a composer that woke up, the polls that must agree, and what ends it early.

#include "PipelineTestSupport.h"

#include "orvane/injection/pipeline/ElectronColdInjectWaitStage.h"
#include "orvane/injection/pipeline/PipelineEntryStage.h"
#include "orvane/injection/pipeline/PressTimeSnapshotStage.h"
#include "orvane/injection/pipeline/TargetRevalidationStage.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

namespace orvane {
namespace {

using namespace testsupport;
using namespace platform::sim::fixtures;
using namespace std::chrono_literals;
using platform::AXValue;

// Tests that run the stages before the cold-inject wait (entry, re-validation, press-time
// snapshot) and then the wait itself. They read its outcome label, elapsed milliseconds and poll
// ticks from the run. Web-runtime chat fixtures make their composer readable after a given delay;
// kNeverWakes, one hour, keeps it dark beyond any budget. SetUp turns the wait's switch on, and
// rows that test other conditions change it back. The numbers encode 150 ms between polls and a
// default budget of 2000 ms, clamped to 300 to 10000 ms.
constexpr auto kNeverWakes = std::chrono::hours(1);

class ElectronColdInjectWaitTest : public PipelineTestBase {
protected:
    // Runs before every test, so each test starts with the wait enabled.
    void SetUp() override { setFlag("electronColdInjectWaitEnabled", true); }

    // The stages up to the wait, then the wait itself.
    std::unique_ptr<StageRun> waitFor(InjectionRequest request) {
        auto stage = stageRun(std::move(request));
        const auto environment = this->environment();
        EXPECT_FALSE(enterPipeline(environment, *stage->run));
        EXPECT_FALSE(revalidateTarget(environment, *stage->run));
        EXPECT_FALSE(takePressTimeSnapshot(environment, *stage->run));
        run(waitForColdElectronTarget(environment, *stage->run));
        return stage;
    }
    std::unique_ptr<StageRun> waitFor(FocusedElementCapture target) { return waitFor(requestFor("Привет", target)); }

    // Counts the lines a fresh re-probe logs when it is skipped for identity drift; tests compare
    // the count before and after a run.
    std::size_t identityDriftLines() {
        return desktop.log().count("Post-finalization re-probe skipped: fresh capture identity drifted");
    }
};

// Every row is a case where the wait does not run. Milliseconds of -1 and zero ticks mark that,
// and the whole stage takes less than one 150 ms poll.
TEST_F(ElectronColdInjectWaitTest, WaitRunsOnlyForAColdWebRuntimeContainerInItsPressWindow) {
    struct Row {
        const char* name;
        std::function<FocusedElementCapture()> arrange;
        std::string outcome;
    };
    const std::vector<Row> rows = {
        {"another host",
         [this] {
             auto editor = unregisteredEditor(desktop, true);
             return targetOf(editor.app, editor.window);
         },
         "n/a"},
        {"switch off",
         [this] {
             setFlag("electronColdInjectWaitEnabled", false);
             auto chat = webRuntimeChat(desktop, kNeverWakes);
             return targetOf(chat.app, chat.window);
         },
         "off"},
        {"a text role",
         [this] {
             auto chat = webRuntimeChat(desktop, kNeverWakes);
             // The composer is made readable and captured directly, so its text role marks the
             // target healthy.
             chat.ax.setDark(false);
             return targetOf(chat.app, chat.composer);
         },
         "healthy"},
        {"code editor without its switch",
         [this] {
             auto editor = codeEditorWithTerminal(desktop);
             return targetOf(editor.app, editor.window);
         },
         "off_dual_flag"},
        {"window no longer in front",
         [this] {
             auto chat = webRuntimeChat(desktop, kNeverWakes);
             auto target = targetOf(chat.app, chat.window);
             // Another editor comes to the front after the capture, so the captured window is no
             // longer in front at press time.
             unregisteredEditor(desktop, true);
             return target;
         },
         "skipped_window_unstable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset per row because the switch-off row turns it off inside arrange, which runs after
        // this line.
        setFlag("electronColdInjectWaitEnabled", true);
        const auto start = time.now();
        const auto stage = waitFor(row.arrange());
        EXPECT_EQ(stage->run->coldWaitOutcome, row.outcome);
        EXPECT_EQ(stage->run->coldWaitMilliseconds, -1);
        EXPECT_EQ(stage->run->coldWaitTicks, 0);
        EXPECT_LT(time.now() - start, 150ms);
    }
}

TEST_F(ElectronColdInjectWaitTest, BudgetIsTwoSecondsByDefaultAndClampedToItsRange) {
    struct Row {
        std::optional<std::int64_t> stored;
        std::int64_t budget;
    };
    // Unset or 0 means 2000 ms, 50 is raised to 300 and 60000 is lowered to 10000. The unset row
    // comes first because a stored value persists into later rows.
    for (const auto& row : {Row{std::nullopt, 2000}, Row{0, 2000}, Row{50, 300}, Row{60000, 10000}}) {
        SCOPED_TRACE(row.stored ? std::to_string(*row.stored) : "unset");
        if (row.stored) {
            ASSERT_TRUE(defaults.set("electronColdInjectWaitBudgetMs", platform::PropertyValue(*row.stored)));
        }
        auto chat = webRuntimeChat(desktop, kNeverWakes);

        const auto stage = waitFor(targetOf(chat.app, chat.window));

        EXPECT_EQ(stage->run->coldWaitOutcome, "timeout");
        EXPECT_GE(stage->run->coldWaitMilliseconds, row.budget);
        EXPECT_LT(stage->run->coldWaitMilliseconds, row.budget + 150);
        // Ticks are the budget rounded up to whole polls: 2000 gives 2149 / 150 = 14, 300 gives 2
        // and 10000 gives 67.
        EXPECT_EQ(stage->run->coldWaitTicks, (row.budget + 149) / 150);
    }
}

TEST_F(ElectronColdInjectWaitTest, FreshAnchorOlderThanTheBudgetTimesOutWithoutPolling) {
    auto chat = webRuntimeChat(desktop, kNeverWakes);
    // Advancing 5 s first keeps the anchor, 3000 ms before now, at a non-negative uptime.
    time.advance(5s);
    auto request = requestFor("Привет", targetOf(chat.app, chat.window));
    // The anchor is already 3000 ms old, past the 2000 ms budget, so the wait times out at once
    // with zero ticks and zero milliseconds.
    request.anchor = InjectionAnchor::fresh(currentUptimeMillis(time) - 3000);

    const auto stage = waitFor(std::move(request));

    EXPECT_EQ(stage->run->coldWaitOutcome, "timeout");
    EXPECT_EQ(stage->run->coldWaitTicks, 0);
    EXPECT_EQ(stage->run->coldWaitMilliseconds, 0);
    EXPECT_EQ(desktop.log().last("electron_cold_inject_wait timeout")->field("ticks"), "0");
}

TEST_F(ElectronColdInjectWaitTest, ComposerThatWakesDuringTheWaitIsCaughtOnceTwoPollsAgree) {
    useReprobeRules();
    // Still dark when the target is re-validated; awake 400 ms after the capture's warm-up asked for it.
    auto chat = webRuntimeChat(desktop, 400ms);
    auto request = requestFor("Привет", targetOf(chat.app, chat.window));
    // A selection is seeded so the test can see it replaced once the target is substituted.
    request.selectionProbe = SelectionProbeResult::selected("старое");

    const auto stage = waitFor(std::move(request));
    const auto& run = *stage->run;

    EXPECT_EQ(run.coldWaitOutcome, "caught");
    EXPECT_EQ(run.pressReprobeLabel, "electron_aprime_substituted");
    EXPECT_EQ(run.capture.element, desktop.accessibility().element(chat.composer));
    EXPECT_EQ(run.boxes.resolutionStage->value, TextInjectionResolutionStage::delayedReprobe);
    EXPECT_EQ(run.selectionInUse, SelectionProbeResult::notAttempted("target_aprime_substituted"));
    // At least three ticks are expected: a poll that still finds the composer dark, then two polls
    // that must agree on the woken composer.
    EXPECT_GE(run.coldWaitTicks, 3);
    // The polls sit 150 ms apart; the accessibility calls add a few milliseconds of their own.
    EXPECT_GE(run.coldWaitMilliseconds, 150 * (run.coldWaitTicks - 1));
    // For example, 4 ticks must take between 450 and 470 ms.
    EXPECT_LT(run.coldWaitMilliseconds, 150 * (run.coldWaitTicks - 1) + 20);
    EXPECT_TRUE(desktop.log().contains("electron_cold_inject_wait caught"));
}

// Runs the whole inject path and checks that the planner metadata names the caught composer and
// that the composer holds the rendered text.
TEST_F(ElectronColdInjectWaitTest, CaughtComposerReceivesTheTextAndTheTraceSaysSo) {
    useReprobeRules();
    auto chat = webRuntimeChat(desktop, 400ms);
    DiagnosticFields metadata;
    std::string rendered;
    auto request = requestFor("Привет", targetOf(chat.app, chat.window));
    request.onPlannerMetadata = [&metadata](const DiagnosticFields& fields) { metadata = fields; };
    request.onRenderedText = [&rendered](const std::string& text) { rendered = text; };

    const auto result = inject(std::move(request));

    EXPECT_EQ(metadata.at("aprime_outcome"), "caught");
    EXPECT_EQ(metadata.at("press_reprobe"), "electron_aprime_substituted");
    EXPECT_EQ(metadata.at("d1_rung"), "aprime");
    EXPECT_NE(metadata.at("aprime_ticks"), "0");
    EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::delayedReprobe) << result.debugDescription;
    EXPECT_EQ(chat.composer.value(), rendered);
}

TEST_F(ElectronColdInjectWaitTest, ComposerWhoseTextChangesEveryPollIsNeverReprobed) {
    // A 900 ms budget gives (900 + 149) / 150 = 6 polls.
    ASSERT_TRUE(defaults.set("electronColdInjectWaitBudgetMs", platform::PropertyValue(std::int64_t{900})));
    for (const bool typing : {true, false}) {
        SCOPED_TRACE(typing ? "typing" : "still");
        useReprobeRules();
        auto chat = webRuntimeChat(desktop, kNeverWakes);
        chat.ax.setDark(false);
        const auto target = targetOf(chat.app, chat.window);
        // Every fresh capture finds another application's field, so no re-probe can catch anything.
        auto other = unregisteredEditor(desktop, true);
        // The chat is in front, but system-wide focus points at another application's field, so
        // every fresh capture reads a foreign element.
        desktop.workspace().bringToFront(chat.app.pid);
        desktop.accessibility().setSystemWideFocus(&other.field);
        if (typing) {
            for (int poll = 0; poll < 8; ++poll) {
                // Insertions at 75, 225, 375 ms and so on fall halfway between polls, so no two
                // consecutive polls see the same text.
                desktop.schedule(75ms + poll * 150ms,
                                 [&composer = chat.composer] { composer.insertAtSelection(u"я"); });
            }
        }
        const auto before = identityDriftLines();

        const auto stage = waitFor(target);

        EXPECT_EQ(stage->run->coldWaitOutcome, "timeout");
        // One re-probe at the re-validation; while the text holds still, the wait re-probes too.
        EXPECT_EQ(identityDriftLines() - before == 1, typing);
        // Cleared so the next row starts with normal focus.
        desktop.accessibility().setSystemWideFocus(nullptr);
    }
}

// With the dual-surface switch on and a Monaco-identified editor focused, a code editor does wait.
// Its 300 ms budget gives two ticks, unlike the off_dual_flag row above.
TEST_F(ElectronColdInjectWaitTest, CodeEditorsWaitOnlyWithTheirSwitch) {
    setFlag("electronReprobeDualSurfaceEnabled", true);
    auto editor = codeEditorWithTerminal(desktop);
    editor.editor.set("AXIdentifier", AXValue("workbench.editor.monaco")).focus();
    ASSERT_TRUE(defaults.set("electronColdInjectWaitBudgetMs", platform::PropertyValue(std::int64_t{300})));

    const auto stage = waitFor(targetOf(editor.app, editor.window));

    EXPECT_EQ(stage->run->coldWaitOutcome, "timeout");
    EXPECT_EQ(stage->run->coldWaitTicks, 2);
}

TEST_F(ElectronColdInjectWaitTest, EscapeEndsTheWaitAsATimeout) {
    auto chat = webRuntimeChat(desktop, kNeverWakes);
    auto request = requestFor("Привет", targetOf(chat.app, chat.window));
    const auto token = request.cancellationToken;
    // Cancellation lands at 400 ms; the wait notices it at a later poll and still reports a
    // timeout, so elapsed stays between 400 and 600 ms.
    desktop.schedule(400ms, [token] { token->isCancelled = true; });

    const auto stage = waitFor(std::move(request));

    EXPECT_EQ(stage->run->coldWaitOutcome, "timeout");
    EXPECT_GE(stage->run->coldWaitMilliseconds, 400);
    EXPECT_LT(stage->run->coldWaitMilliseconds, 600);
}

TEST_F(ElectronColdInjectWaitTest, WallClockSetBackCannotStretchTheWait) {
    auto chat = webRuntimeChat(desktop, kNeverWakes);
    // The wall clock is stepped back one hour at 100 ms, yet the elapsed time stays within one
    // poll of the 2000 ms budget, so the budget is not measured against the wall clock.
    desktop.schedule(100ms, [this] { time.stepWallClock(-std::chrono::hours(1)); });
    const auto start = time.now();

    const auto stage = waitFor(targetOf(chat.app, chat.window));

    EXPECT_EQ(stage->run->coldWaitOutcome, "timeout");
    EXPECT_GE(stage->run->coldWaitMilliseconds, 2000);
    EXPECT_LT(stage->run->coldWaitMilliseconds, 2150);
    EXPECT_LT(time.now() - start, 2500ms);
}

} // namespace
} // namespace orvane
