/*
 * Tests the repair paths around FocusedElementCapture: the retry for Electron focus, the
 * accessibility rescue search, the per-bundle focus resolution and readiness checks, the
 * still-focused check, and the frontmost wait. Each test builds a fixture app on the simulated
 * desktop of CaptureTestBase and times the work on virtual time scheduled with desktop.at. Log
 * entries and returned outcome structs show which path was taken. The readiness tests rely on a
 * fixed order of checks, which shows in the first reason logged.
 */
#include "CaptureTestSupport.h"
#include "concurrency/Spawn.h"
#include "orvane/injection/rescues/AccessibilityRescueAtCapture.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "tests/orvane/injection/pipeline/TextInjectionServiceTestSupport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::sim::SimAXNode;

class FocusedElementCaptureRepairsTest : public testsupport::CaptureTestBase {
protected:
    // Retries for one pid with a fixed bundle and the press-role label AXWindow. That label is
    // returned as the role when nothing at all is focused.
    ElectronFocusRetryResult retry(std::int32_t pid) {
        auto& ax = desktop.accessibility();
        return FocusedElementCapture::retryElectronFocus(context(), ax.applicationElement(pid), ax.systemWideElement(),
                                                         std::string("com.example.chat"), "AXWindow");
    }

    // Captures and, when a capture exists, checks that it landed on the given field. The optional
    // is returned either way, so callers can ASSERT on it.
    std::optional<FocusedElementCapture> messengerCapture(const SimAXNode& field) {
        auto captured = capture();
        if (captured) {
            EXPECT_EQ(captured->element, elementOf(field));
        }
        return captured;
    }
};

TEST_F(FocusedElementCaptureRepairsTest, RetryFindsAFieldThatTakesTheFocusBetweenItsPauses) {
    auto chat = fixtures::webRuntimeChat(desktop, 0ms);
    chat.ax.setDark(false);
    auto& group = *chat.composer.parent();
    // The group is focused first, so the retry's early reads see only a group. The composer is
    // focused at 100 ms, between the retry's pauses.
    group.focus();
    desktop.at(100ms, [&] { chat.composer.focus(); });
    const auto result = retry(chat.app.pid);
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.element, elementOf(chat.composer));
    EXPECT_EQ(result.role, "AXTextArea");
    // At least 150 ms pass before the retry reports the composer, so it waited past the 100 ms
    // focus change.
    EXPECT_GE(result.elapsedMs, 150);
}

TEST_F(FocusedElementCaptureRepairsTest, RetryThatOnlySeesGroupsEndsWithTheLastGroup) {
    auto chat = fixtures::webRuntimeChat(desktop, 0ms);
    chat.ax.setDark(false);
    auto& group = *chat.composer.parent();
    group.focus();
    const auto result = retry(chat.app.pid);
    EXPECT_FALSE(result.succeeded);
    // When every read sees only a group, the retry fails but still returns the last group and its
    // role, after two attempts.
    EXPECT_EQ(result.element, elementOf(group));
    EXPECT_EQ(result.role, "AXGroup");
    EXPECT_EQ(desktop.log().last("Electron focus retry exhausted")->field("attempts"), "2");
}

TEST_F(FocusedElementCaptureRepairsTest, RetryWithNothingFocusedEndsWithoutAnElement) {
    auto chat = fixtures::webRuntimeChat(desktop, 0ms);
    chat.ax.setDark(false);
    chat.ax.clearFocus();
    const auto start = time.now();
    const auto result = retry(chat.app.pid);
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.element);
    EXPECT_EQ(result.role, "AXWindow"); // the press-role label
    // With no focus at all, the retry ends in under 160 ms and falls back to the press-role label.
    EXPECT_LT(time.now() - start, 160ms);
}

// The search scores what it meets; a tree built per case shows which field it takes and why.
TEST_F(FocusedElementCaptureRepairsTest, RescueScoresItsCandidatesAndTakesOnlyAGoodEnoughOne) {
    struct Case {
        const char* name;
        std::function<void(SimAXNode& webArea, SimAXNode& outside)> build;
        int bestScore;
        bool chosen;
    };
    const Case cases[] = {
        {"empty settable text area under the web area, caret at 0",
         [](SimAXNode& webArea, SimAXNode&) {
             auto& field = webArea.addChild("AXTextArea").makeText();
             field.text()->visibleRange = platform::AXTextRange{0, 0};
         },
         35 + 20 + 20 + 10 + 5, true},
        {"empty read-only text field outside the web area, nothing selected",
         [](SimAXNode&, SimAXNode& outside) {
             auto& field = outside.addChild("AXTextField");
             field.set("AXValue", platform::AXValue(std::string()));
         },
         30 + 5 - 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own desktop tree but shares the virtual time and flags, so one case's
        // tree never adds candidates to another.
        platform::sim::SimDesktop caseDesktop{time};
        auto& app = caseDesktop.launchFrontmost({.bundleIdentifier = std::string("com.tinyspeck.slackmacgap")});
        auto& window = caseDesktop.accessibility().app(app.pid).addWindow("w", {{0, 0}, {800, 600}});
        auto& webArea = window.addChild("AXWebArea");
        auto& outside = window.addChild("AXGroup");
        c.build(webArea, outside);
        testsupport::FakeInjectionRescues caseRescues{caseDesktop.accessibility()};
        FocusCaptureContext caseContext{caseDesktop.accessibility(),
                                        caseDesktop.workspace(),
                                        time,
                                        defaults,
                                        caseRescues,
                                        platform::Logger(caseDesktop.log(), "test", "injection")};
        const auto outcome = rescueAtCapture(caseContext, caseDesktop.accessibility().element(window),
                                             app.bundleIdentifier, std::string("AXWindow"), std::nullopt);
        EXPECT_EQ(outcome.mode, AccessibilityRescueMode::descendantSearch);
        // The fast path is off in the case's new rescues, so the window-focused lookup is skipped
        // and only the descendant search runs.
        EXPECT_EQ(outcome.windowFocusedResult, AccessibilityRescueWindowFocusedResult::skipped);
        EXPECT_EQ(outcome.bestScore, c.bestScore);
        EXPECT_EQ(outcome.chosenElement.has_value(), c.chosen);
        EXPECT_EQ(outcome.candidateCount, 1);
    }
}

TEST_F(FocusedElementCaptureRepairsTest, RescueTakesAFocusedStrongCandidateAtOnceAndTheFastPathWhenAllowed) {
    auto page = fixtures::browserPageField(desktop);
    const auto outcome = rescueAtCapture(context(), elementOf(page.webArea), std::string(fixtures::kChrome),
                                         std::string("AXWebArea"), std::nullopt);
    EXPECT_EQ(outcome.chosenElement, elementOf(page.field));
    // A focused candidate scoring at least 100 ends the search at once.
    EXPECT_GE(outcome.bestScore, 100);
    EXPECT_EQ(outcome.candidateCount, 1); // the stopping candidate counts too

    auto chat = fixtures::webRuntimeChat(desktop, 0ms);
    chat.ax.setDark(false);
    // With the fast path allowed, the window's focused UI element is taken directly and the search
    // mode is windowFocusedUI.
    rescues.windowFocusedFastPath = true;
    const auto fast = rescueAtCapture(context(), elementOf(chat.window), std::string("com.tinyspeck.slackmacgap"),
                                      std::string("AXWindow"), std::nullopt);
    EXPECT_EQ(fast.mode, AccessibilityRescueMode::windowFocusedUI);
    EXPECT_EQ(fast.windowFocusedResult, AccessibilityRescueWindowFocusedResult::hit);
    EXPECT_EQ(fast.chosenElement, elementOf(chat.composer));

    const auto none = rescueAtCapture(context(), elementOf(chat.window), std::string("com.example.unknown"),
                                      std::string("AXWindow"), std::nullopt);
    // An unrecognised bundle gets no rescue at all, even with the fast path on.
    EXPECT_EQ(none.mode, AccessibilityRescueMode::none);
    EXPECT_FALSE(none.chosenElement);
}

TEST_F(FocusedElementCaptureRepairsTest, RescueThatRunsOutOfTimeStillJudgesWhatItSaw) {
    auto& app = desktop.launchFrontmost({.bundleIdentifier = std::string("com.tinyspeck.slackmacgap")});
    auto& window = desktop.accessibility().app(app.pid).addWindow("w", {{0, 0}, {800, 600}});
    auto& web = window.addChild("AXWebArea");
    // Added first so the search meets it before the slow subtrees.
    web.addChild("AXTextArea").makeText("draft"); // a good candidate, met early
    for (int i = 0; i < 40; ++i) {
        web.addChild("AXList").addChild("AXGroup").setCallCost(5ms); // slow to expand
    }
    const auto outcome =
        rescueAtCapture(context(), elementOf(window), app.bundleIdentifier, std::string("AXWindow"), std::nullopt);
    // 1 window + 1 web area + 1 text area + 40 × (list + group) = 83 elements. Expanding them
    // costs 5 ms each, so the time budget stops the walk after fewer than 20.
    EXPECT_LT(outcome.visitedCount, 20); // 83 elements, most never visited
    EXPECT_GE(outcome.elapsedMs, 40);
    EXPECT_TRUE(outcome.chosenElement);
    // Running out of time still judges the candidates already visited, so the early text area is
    // chosen with a score of at least 55.
    EXPECT_GE(outcome.bestScore, 55);
}

TEST_F(FocusedElementCaptureRepairsTest, TelegramResolutionTellsWhichProbeFoundTheComposer) {
    auto messenger = fixtures::messengerComposer(desktop);
    const auto captured = messengerCapture(messenger.composer);
    ASSERT_TRUE(captured);
    const auto agreed = FocusedElementCapture::resolveTelegramFocus(context(), *captured, 3, 1.0f);
    ASSERT_TRUE(agreed);
    EXPECT_EQ(agreed->telegramFocusSource, TelegramFocusResolutionSource::agreed);
    EXPECT_EQ(agreed->telegramFocusAttempts, 1);
    EXPECT_EQ(agreed->provenance, FocusedElementCaptureProvenance::direct);
    // When both probes agree, the result is found on the first attempt, provenance stays direct,
    // and the captured press window is kept.
    EXPECT_EQ(agreed->pressWindowElement, captured->pressWindowElement);

    // The system-wide focus points elsewhere (another process): only the window path finds the composer.
    auto other = fixtures::nativeTextEditor(desktop);
    desktop.workspace().bringToFront(messenger.app.pid);
    desktop.accessibility().setSystemWideFocus(&other.field);
    // The system-wide focus now points at another process's field, so only the window path still
    // finds the composer and the source becomes windowFallback.
    const auto fallback = FocusedElementCapture::resolveTelegramFocus(context(), *captured, 3, 1.0f);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->telegramFocusSource, TelegramFocusResolutionSource::windowFallback);

    // Another application is not resolved at all.
    auto notMessenger = *captured;
    notMessenger.bundleIdentifier = "com.example.chat";
    // resolveTelegramFocus returns nullopt for any other bundle identifier, without probing.
    EXPECT_FALSE(FocusedElementCapture::resolveTelegramFocus(context(), notMessenger, 3, 1.0f));
}

TEST_F(FocusedElementCaptureRepairsTest, TelegramReadinessChecksTheSurfaceOfTheCapturedField) {
    auto messenger = fixtures::messengerComposer(desktop);
    const auto composer = messengerCapture(messenger.composer);
    ASSERT_TRUE(composer);
    EXPECT_TRUE(FocusedElementCapture::telegramReadiness(context(), *composer, TelegramFieldSurface::composer));
    // The same composer capture passes for the composer surface and is declined for search,
    // logging current_surface_mismatch.
    EXPECT_FALSE(FocusedElementCapture::telegramReadiness(context(), *composer, TelegramFieldSurface::search));
    EXPECT_EQ(desktop.log().last("Telegram target readiness declined")->field("reason"), "current_surface_mismatch");

    messenger.searchField.focus();
    const auto search = messengerCapture(messenger.searchField);
    ASSERT_TRUE(search);
    EXPECT_TRUE(FocusedElementCapture::telegramReadiness(context(), *search, TelegramFieldSurface::search));
    setFlag(injection_flag_key::telegramSearchDictation, false);
    // Turning off telegramSearchDictation makes a genuine search-field capture fail with the same
    // surface-mismatch reason. The log also names the expected surface.
    EXPECT_FALSE(FocusedElementCapture::telegramReadiness(context(), *search, TelegramFieldSurface::search));
    const auto declined = desktop.log().last("Telegram target readiness declined");
    EXPECT_EQ(declined->field("reason"), "current_surface_mismatch");
    EXPECT_EQ(declined->field("expected_surface"), "search");
}

TEST_F(FocusedElementCaptureRepairsTest, TelegramReadinessDeclinesWithTheFirstFailingCheck) {
    auto messenger = fixtures::messengerComposer(desktop);
    const auto composer = messengerCapture(messenger.composer);
    ASSERT_TRUE(composer);
    // Edits only a copy of the composer capture, so capture changes never accumulate. Desktop and
    // flag changes do accumulate, which is how the later rows show the check order.
    const auto reasonAfter = [&](auto change) {
        auto captured = *composer;
        change(captured);
        EXPECT_FALSE(FocusedElementCapture::telegramReadiness(context(), captured, TelegramFieldSurface::composer));
        return *desktop.log().last("Telegram target readiness declined")->field("reason");
    };
    EXPECT_EQ(reasonAfter([](FocusedElementCapture& c) { c.bundleIdentifier = "com.example"; }), "bundle_mismatch");
    EXPECT_EQ(reasonAfter([](FocusedElementCapture& c) { c.pressWindowElement.reset(); }), "press_window_missing");
    EXPECT_EQ(reasonAfter([](FocusedElementCapture& c) { c.subrole = "AXSearchField"; }), "current_subrole_mismatch");
    messenger.searchField.focus();
    // Focusing the search field alone gives current_element_mismatch.
    EXPECT_EQ(reasonAfter([](FocusedElementCapture&) {}), "current_element_mismatch");
    fixtures::nativeTextEditor(desktop);
    // The search field is still focused, yet the frontmost mismatch is reported, so the frontmost
    // pid is checked before the current element.
    EXPECT_EQ(reasonAfter([](FocusedElementCapture&) {}), "frontmost_pid_mismatch");
    setFlag(injection_flag_key::electronPostFinalizationReprobe, false);
    // Both earlier failures still hold, so the runtime flag is checked before either of them.
    EXPECT_EQ(reasonAfter([](FocusedElementCapture&) {}), "runtime_disabled");
}

TEST_F(FocusedElementCaptureRepairsTest, StillFocusedOnlyWhileFrontmostAndTheSameElementHasTheFocus) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto captured = capture();
    ASSERT_TRUE(captured);
    EXPECT_TRUE(FocusedElementCapture::isStillFocusedInFrontmostApp(context(), *captured));
    auto& other = editor.window.addChild("AXTextField").makeText();
    other.focus();
    // Focus moving to another field in the same window is enough to fail the check.
    EXPECT_FALSE(FocusedElementCapture::isStillFocusedInFrontmostApp(context(), *captured));
    editor.field.focus();
    fixtures::terminal(desktop);
    // The original field has the focus again, but another app is frontmost, so the check still
    // fails.
    EXPECT_FALSE(FocusedElementCapture::isStillFocusedInFrontmostApp(context(), *captured));
}

TEST_F(FocusedElementCaptureRepairsTest, FrontmostWaitPollsEvery25MillisecondsAtLeastOnce) {
    auto editor = fixtures::nativeTextEditor(desktop);
    auto terminalHost = fixtures::terminal(desktop);
    struct Case {
        int attempts;
        std::optional<concurrency::Duration> frontAfter;
        bool expected;
        concurrency::Duration waited;
    };
    const Case cases[] = {
        {28, 60ms, true, 75ms},         // found at the third check after the start
        {0, std::nullopt, false, 25ms}, // 0 attempts behave as 1
        {3, std::nullopt, false, 75ms},
    };
    for (const auto& c : cases) {
        // Every case starts with the terminal frontmost, so only the scheduled switch can satisfy
        // the wait.
        desktop.workspace().bringToFront(terminalHost.app.pid);
        if (c.frontAfter) {
            desktop.at(*c.frontAfter, [&] { desktop.workspace().bringToFront(editor.app.pid); });
        }
        const auto start = time.now();
        auto handle =
            concurrency::spawn(time.main(), waitForFrontmostProcess(desktop.workspace(), editor.app.pid, c.attempts));
        testsupport::runUntilDone(time, handle);
        ASSERT_TRUE(handle.isDone());
        EXPECT_EQ(handle.get(), c.expected);
        EXPECT_EQ(time.now() - start, c.waited);
    }
    // Already frontmost before the wait starts, so the wait succeeds. Elapsed time is not checked
    // here.
    desktop.workspace().bringToFront(editor.app.pid);
    auto immediate = concurrency::spawn(time.main(), waitForFrontmostProcess(desktop.workspace(), editor.app.pid, 28));
    testsupport::runUntilDone(time, immediate);
    EXPECT_TRUE(immediate.get());
}

} // namespace
} // namespace orvane
