// The selection probe on a desktop that keeps the selection apart from the clipboard (X11's primary selection): it
// reads the target's own selection there and never sends a copy keystroke or touches the clipboard.
#include "orvane/injection/targeting/SelectionProbeService.h"
#include "platform/linux/UnavailableDesktopServices.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/injection/pipeline/TextInjectionServiceTestSupport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::PasteboardItem;

// A native editor whose field does not report its selection through accessibility, and the user's earlier copy on
// the clipboard.
class SelectionProbePrimarySelectionTest : public ::testing::Test {
protected:
    // The virtual clock drives both the desktop and the service, so budgets and target delays are
    // measured in exact simulated time.
    concurrency::VirtualTime time;
    // primarySelection: true gives the simulated desktop a selection kept apart from the
    // pasteboard. desktop.platform().primarySelection then points at it, and the service's ports
    // pass it on.
    platform::sim::SimDesktop desktop{time, {.primarySelection = true}};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    fixtures::TextFieldHost editor = fixtures::nativeTextEditor(desktop, "Привет, мир");
    // The service is built from the desktop's ports, including its primary selection. One test
    // rebuilds it with an unavailable selection instead.
    std::shared_ptr<SelectionProbeService> service = std::make_shared<SelectionProbeService>(
        SelectionProbeService::Ports{.runtime = time,
                                     .accessibility = desktop.accessibility(),
                                     .keyboard = desktop.keyboard(),
                                     .crypto = desktop.crypto(),
                                     .log = desktop.log(),
                                     .logSubsystem = "com.varnel.dictation",
                                     .primarySelection = desktop.platform().primarySelection},
        defaults);
    // The user's clipboard content, which every test expects to find unchanged after probing.
    PasteboardItem userItem = PasteboardItem::text("earlier clipboard");

    void SetUp() override {
        // Failing the selected-range attribute keeps accessibility from reporting the selection,
        // so any selected result must come from the primary selection read.
        editor.field.failAttribute("AXSelectedTextRange", platform::AXError::attributeUnsupported);
        editor.field.setSelection({0, 6});
        desktop.pasteboard().writeFromOtherApplication({userItem});
    }

    // The probe target: the editor's field and application elements, its pid, a bundle and a
    // text-area role. Tests vary only the role or the bundle to reach the refused cases.
    FocusedElementCapture probeTarget() {
        FocusedElementCapture capture;
        capture.element = desktop.accessibility().element(editor.field);
        capture.application = desktop.accessibility().applicationElement(editor.app.pid);
        capture.processIdentifier = editor.app.pid;
        capture.applicationName = "TextEdit";
        capture.bundleIdentifier = "com.apple.TextEdit";
        capture.role = "AXTextArea";
        return capture;
    }
    // Spawns the probe on the main executor with a 180 ms budget and runs virtual time until it
    // finishes. The expectation fails if the probe never finishes.
    SelectionProbeResult probe(const FocusedElementCapture& target) {
        auto handle = concurrency::spawn(time.main(), service->probe(target, desktop.pasteboard(), 180ms));
        testsupport::runUntilDone(time, handle);
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }
    std::size_t keysPosted() { return desktop.keyboard().postedEvents().size(); }
    // Sums the three mutating pasteboard calls, so any write, clear or data set shows up as a
    // nonzero count.
    std::size_t clipboardWrites() {
        return desktop.callLog().count("pasteboard.write") + desktop.callLog().count("pasteboard.clear") +
               desktop.callLog().count("pasteboard.setData");
    }
};

// Twenty startAtPress calls each read the primary selection once (20 reads in all) and get the
// target's text. No key is posted, the change count stays the same and the user's item remains.
// selected_len is 6 for the six letters, not their twelve UTF-8 bytes.
TEST_F(SelectionProbePrimarySelectionTest, EveryPressReadsTheTargetsSelectionWithoutAKeyOrAClipboardWrite) {
    desktop.primarySelection().select(editor.app.pid, "Привет");
    const auto countBefore = desktop.pasteboard().changeCount();
    // Twenty presses in a row, as taps too short to dictate come.
    for (int press = 0; press < 20; ++press) {
        auto started = service->startAtPress(probeTarget(), desktop.pasteboard(),
                                             SelectionProbeService::SessionAtPress::idleOrDone);
        ASSERT_TRUE(started);
        testsupport::runUntilDone(time, *started);
        EXPECT_EQ(started->get(), SelectionProbeResult::selected("Привет"));
    }
    EXPECT_EQ(keysPosted(), 0u);
    EXPECT_EQ(clipboardWrites(), 0u);
    EXPECT_EQ(desktop.pasteboard().changeCount(), countBefore);
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{userItem});
    EXPECT_EQ(desktop.callLog().count("primarySelection.read"), 20u);
    const auto line = desktop.log().last("Selection probe");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("source"), "primary_selection");
    EXPECT_EQ(line->field("result"), "selected");
    EXPECT_EQ(line->field("selected_len"), "6");
    EXPECT_EQ(line->field("bundle"), "com.apple.TextEdit");
}

TEST_F(SelectionProbePrimarySelectionTest, WhatTheSelectionHoldsDecidesTheResult) {
    // Launched only to hold a selection that belongs to some application other than the target.
    const auto other = desktop.launch({.bundleIdentifier = "org.example.Notes", .name = "Notes"}).pid;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        SelectionProbeResult expected;
        const char* logged;
    };
    // The cases share one desktop and run in order, and each arrange replaces whatever selection
    // was held before. An answer after 100 ms fits the 180 ms budget, while a hang runs into it.
    // Text with non-Latin letters and an emoji comes back intact.
    const std::vector<Case> cases = {
        {"nobody holds it", [&] { desktop.primarySelection().clear(); }, SelectionProbeResult::noSelection(),
         "no_selection"},
        {"another application's selection is not the target's",
         [&] { desktop.primarySelection().select(other, "selected in the notes"); },
         SelectionProbeResult::noSelection(), "no_selection"},
        {"the target holds an empty selection", [&] { desktop.primarySelection().select(editor.app.pid, ""); },
         SelectionProbeResult::noSelection(), "no_selection"},
        {"the target does not give its selection", [&] { desktop.primarySelection().selectUnreadable(editor.app.pid); },
         SelectionProbeResult::inconclusive("primary_selection_unreadable"), "inconclusive"},
        {"the target answers within the budget",
         [&] { desktop.primarySelection().select(editor.app.pid, "быстро", 100ms); },
         SelectionProbeResult::selected("быстро"), "selected"},
        {"the target hangs", [&] { desktop.primarySelection().selectAndHang(editor.app.pid); },
         SelectionProbeResult::inconclusive("primary_selection_timeout"), "inconclusive"},
        {"the target's text", [&] { desktop.primarySelection().select(editor.app.pid, "мир 🙂"); },
         SelectionProbeResult::selected("мир 🙂"), "selected"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.arrange();
        EXPECT_EQ(probe(probeTarget()), testCase.expected);
        EXPECT_EQ(desktop.log().last("Selection probe")->field("result"), testCase.logged);
    }
    EXPECT_EQ(keysPosted(), 0u);
    EXPECT_EQ(clipboardWrites(), 0u);
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{userItem});
}

// Quitting the application that held the selection clears it, so the probe finds no selection
// rather than the old text.
TEST_F(SelectionProbePrimarySelectionTest, ASelectionEndsWithTheApplicationThatHeldIt) {
    desktop.primarySelection().select(editor.app.pid, "Привет");
    desktop.workspace().quit(editor.app.pid);
    EXPECT_EQ(probe(probeTarget()), SelectionProbeResult::noSelection());
}

// A busy target answers when its own loop gets round to it; the probe does not wait past its budget for that, and
// the main thread runs everything else meanwhile.
TEST_F(SelectionProbePrimarySelectionTest, ATargetBusyPastTheBudgetIsInconclusiveAtTheBudgetAndHoldsNothing) {
    // The target answers only after 2 s, far past the press budget.
    desktop.primarySelection().select(editor.app.pid, "Привет", 2s);
    auto press =
        service->startAtPress(probeTarget(), desktop.pasteboard(), SelectionProbeService::SessionAtPress::idleOrDone);
    ASSERT_TRUE(press);
    const auto started = time.now();
    // The release of the hotkey, as the main thread gets it while the target is still busy.
    std::optional<concurrency::ContinuousInstant> releaseTaken;
    (void)time.main().postAfter(50ms, [&] { releaseTaken = time.now(); });
    // The callback posted for 50 ms must have run at exactly 50 ms, which shows the main thread
    // kept running while the target was busy. The probe ends within the budget plus the 1 ms
    // re-check, and logs 180 ms elapsed.
    testsupport::runUntilDone(time, *press);
    EXPECT_EQ(press->get(), SelectionProbeResult::inconclusive("primary_selection_timeout"));
    // The budget, and the accessibility read with which the probe checks the target again.
    EXPECT_LE(time.now() - started, SelectionProbeService::kPressBudget + 1ms);
    ASSERT_TRUE(releaseTaken);
    EXPECT_EQ(*releaseTaken - started, 50ms);
    const auto line = desktop.log().last("Selection probe");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("result"), "inconclusive");
    EXPECT_EQ(line->field("reason"), "primary_selection_timeout");
    EXPECT_EQ(line->field("elapsed_ms"), "180");
    EXPECT_EQ(keysPosted(), 0u);
}

TEST_F(SelectionProbePrimarySelectionTest, ASelectionLongerThanADictationReplacesIsInconclusive) {
    // The limit in UTF-16 units. A separate byte limit caps the read itself.
    const auto longest = static_cast<std::size_t>(SelectionProbeService::kLongestReplaceableSelectionUTF16);
    struct Case {
        const char* name;
        std::string selected;
        SelectionProbeResult expected;
    };
    const std::vector<Case> cases = {
        {"as long as the delivery reasons about", std::string(longest, 'a'),
         SelectionProbeResult::selected(std::string(longest, 'a'))},
        {"one unit longer", std::string(longest + 1, 'a'),
         SelectionProbeResult::inconclusive("primary_selection_too_large")},
        // Within the bytes a read takes, but more UTF-16 units than the delivery reasons about.
        {"two-byte letters past the units",
         [&] {
             // Each letter here is two UTF-8 bytes but one UTF-16 unit, so longest + 1 of them is
             // one unit past the limit.
             std::string text;
             for (std::size_t letter = 0; letter <= longest; ++letter)
                 text += "я";
             return text;
         }(),
         SelectionProbeResult::inconclusive("primary_selection_too_large")},
        {"past the bytes a read takes", std::string(SelectionProbeService::kLongestReplaceableSelectionBytes + 1, 'a'),
         SelectionProbeResult::inconclusive("primary_selection_too_large")},
    };
    // Every case uses the same target, and each select replaces the text held before.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        desktop.primarySelection().select(editor.app.pid, testCase.selected);
        EXPECT_EQ(probe(probeTarget()), testCase.expected);
    }
}

// The press ends (a short tap, or the target moved) while the target is still busy: the probe's task is cancelled and
// ends at once, without waiting for the target.
TEST_F(SelectionProbePrimarySelectionTest, CancellingThePressProbeEndsTheReadAtOnce) {
    // The target would answer after 2 s. After 60 ms the press is still pending; cancelling it
    // ends the task at the same virtual instant with the reason "cancelled", and a separate log
    // line names the source.
    desktop.primarySelection().select(editor.app.pid, "Привет", 2s);
    auto press =
        service->startAtPress(probeTarget(), desktop.pasteboard(), SelectionProbeService::SessionAtPress::idleOrDone);
    ASSERT_TRUE(press);
    time.advance(60ms);
    time.runUntilIdle();
    ASSERT_FALSE(press->isDone());
    const auto cancelled = time.now();
    press->cancel();
    time.runUntilIdle();
    ASSERT_TRUE(press->isDone());
    EXPECT_EQ(time.now(), cancelled);
    EXPECT_EQ(press->get(), SelectionProbeResult::inconclusive("cancelled"));
    const auto line = desktop.log().last("Selection probe cancelled");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("source"), "primary_selection");
}

// A desktop that keeps the selection apart but cannot read it (an X display without XFixes): the probe reads nothing
// and still sends no copy keystroke, as it would where the selection is found only by copying.
TEST_F(SelectionProbePrimarySelectionTest, ADesktopThatCannotReadItsSelectionNeverFallsBackToACopy) {
    // An unavailable primary selection replaces the desktop's, while the simulated selection still
    // holds text. The probe reports notAttempted and posts no key, so it does not copy instead.
    platform::linux_host::UnavailablePrimarySelection unavailable;
    auto ports = SelectionProbeService::Ports{.runtime = time,
                                              .accessibility = desktop.accessibility(),
                                              .keyboard = desktop.keyboard(),
                                              .crypto = desktop.crypto(),
                                              .log = desktop.log(),
                                              .logSubsystem = "com.varnel.dictation",
                                              .primarySelection = &unavailable};
    service = std::make_shared<SelectionProbeService>(std::move(ports), defaults);
    desktop.primarySelection().select(editor.app.pid, "Привет");
    EXPECT_EQ(probe(probeTarget()), SelectionProbeResult::notAttempted("primary_selection_unavailable"));
    EXPECT_EQ(keysPosted(), 0u);
    EXPECT_EQ(clipboardWrites(), 0u);
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{userItem});
    const auto line = desktop.log().last("Selection probe skipped");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("reason"), "primary_selection_unavailable");
}

TEST_F(SelectionProbePrimarySelectionTest, TargetsThatMayNotBeProbedAreNotRead) {
    // A selection is held, yet a secure-field role or a secure-application bundle stops the probe
    // before any primary selection read, so the read count stays 0.
    desktop.primarySelection().select(editor.app.pid, "hunter2");
    auto secure = probeTarget();
    secure.role = "AXSecureTextField";
    EXPECT_EQ(probe(secure), SelectionProbeResult::notAttempted("secure_field"));
    auto passwordManager = probeTarget();
    passwordManager.bundleIdentifier = "com.bitwarden.desktop";
    EXPECT_EQ(probe(passwordManager), SelectionProbeResult::notAttempted("secure_app_bundle"));
    EXPECT_EQ(desktop.callLog().count("primarySelection.read"), 0u);
}

// Without a primary selection (the default desktop, as on macOS) the probe still copies: that path is unchanged.
TEST_F(SelectionProbePrimarySelectionTest, ADesktopWithoutOneOffersNone) {
    // A desktop built without the option has no primary selection port. The fixture's port is its
    // own selection instance.
    platform::sim::SimDesktop plain(time);
    EXPECT_EQ(plain.platform().primarySelection, nullptr);
    EXPECT_EQ(desktop.platform().primarySelection, &desktop.primarySelection());
}

} // namespace
} // namespace orvane
