/*
 * Tests the selection probe, which reads a field's selected text by posting Command-C and polling
 * the clipboard. The fixture sets up a native editor whose field hides its selection from
 * accessibility, runs the probe on virtual time, and reads the outcome from the result, the
 * clipboard, the posted key events and the last "Selection probe" log line. Each run snapshots the
 * user's clipboard, writes a fresh sentinel, posts the copy, and waits within a budget for text
 * other than the sentinel. It then restores the snapshot unless another application wrote in the
 * meantime. Further tests cover eligibility, skip reasons, cancellation and press-time start.
 */
#include "orvane/injection/targeting/SelectionProbeService.h"
#include "orvane/injection/routes/PasteboardSnapshot.h"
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

// A native editor whose field does not report its selection through accessibility, with "Привет" selected and the
// user's earlier copy ("earlier clipboard", with a rich-text representation) on the clipboard.
class SelectionProbeServiceTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    // The simulated desktop runs on the fixture's virtual clock, so its scheduled events and copy
    // delays fire only when the test advances or drains that clock.
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    fixtures::TextFieldHost editor = fixtures::nativeTextEditor(desktop, "Привет, мир");
    // Members initialise in declaration order, and service's initialiser calls makeProbeService,
    // which reads this, defaults, time and desktop, so all of them must stay declared above
    // service.
    std::optional<std::function<bool()>> commandCOverride;
    std::shared_ptr<SelectionProbeService> service = makeProbeService();
    PasteboardItem userItem = makeUserItem();

    // An empty poster is passed when no override is set, so the service gets no replacement
    // Command-C poster.
    std::shared_ptr<SelectionProbeService> makeProbeService() {
        SelectionProbeService::CommandCPoster poster;
        if (commandCOverride) {
            poster = *commandCOverride;
        }
        return std::make_shared<SelectionProbeService>(
            SelectionProbeService::Ports{time, desktop.accessibility(), desktop.keyboard(), desktop.crypto(),
                                         desktop.log(), "com.varnel.dictation"},
            defaults, poster);
    }
    static PasteboardItem makeUserItem() {
        auto item = PasteboardItem::text("earlier clipboard");
        item.setData("public.rtf", {'{', 'r', '}'});
        return item;
    }
    // Runs after every member exists. An unsupported AXSelectedTextRange is what makes the field
    // eligible: a field that reports its range is refused. Selection {0, 6} covers the first six
    // UTF-16 units of "Привет, мир", which is "Привет".
    void SetUp() override {
        editor.field.failAttribute("AXSelectedTextRange", platform::AXError::attributeUnsupported);
        editor.field.setSelection({0, 6});
        desktop.pasteboard().writeFromOtherApplication({userItem});
    }

    // Describes the editor's field and its application the way a focus capture would; tests copy
    // it and change single fields to build other targets.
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
    // Spawns the probe on the virtual main executor without running it, so a test can cancel it or
    // advance time before it finishes.
    concurrency::TaskHandle<SelectionProbeResult> startProbe(concurrency::Duration budget = 180ms) {
        return concurrency::spawn(time.main(), service->probe(probeTarget(), desktop.pasteboard(), budget));
    }
    // Drives virtual time until the task completes, so any waiting inside the probe costs no real
    // time.
    SelectionProbeResult probe(concurrency::Duration budget = 180ms) {
        auto handle = startProbe(budget);
        testsupport::runUntilDone(time, handle);
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }
    std::vector<PasteboardItem> clipboard() { return desktop.pasteboard().contents(); }
    // Gives nullopt both when no probe line was logged and when the last one lacks the key.
    std::optional<std::string> logged(std::string_view key) {
        const auto line = desktop.log().last("Selection probe");
        return line ? line->field(key) : std::nullopt;
    }
    // Only key-down events count, so a press followed by its key-up counts once.
    std::size_t commandCPosts() {
        std::size_t count = 0;
        for (const auto& event : desktop.keyboard().postedEvents()) {
            if (event.keyCode == platform::key_code::c && event.type == platform::KeyEventType::keyDown) {
                ++count;
            }
        }
        return count;
    }
};

// The user's item comes back with the restored marker a plain restore adds.
PasteboardItem selectionProbeRestoredUserItem(const PasteboardItem& item) {
    // Used as the expected clipboard after a normal restore: the user's item plus an empty-data
    // restored representation.
    auto restored = item;
    restored.setData(platform::pasteboard_type::restored, {});
    return restored;
}

TEST_F(SelectionProbeServiceTest, ReadsTheSelectionThroughACopyAndPutsTheClipboardBack) {
    EXPECT_EQ(probe(), SelectionProbeResult::selected("Привет"));
    EXPECT_EQ(clipboard(), std::vector{selectionProbeRestoredUserItem(userItem)});
    // One Command-C with the Command flag and no source tag.
    ASSERT_EQ(commandCPosts(), 1u);
    const auto& down = desktop.keyboard().postedEvents().front();
    // Only the Command flag is set, with no other modifiers, and the event carries no source user
    // data.
    EXPECT_EQ(down.modifierFlags, platform::modifier_flag::command);
    EXPECT_FALSE(down.sourceUserData);
    EXPECT_EQ(logged("result"), "selected");
    EXPECT_EQ(logged("selected_len"), "6");
    EXPECT_EQ(logged("restore"), "restored");
    EXPECT_EQ(logged("bundle"), "com.apple.TextEdit");
}

TEST_F(SelectionProbeServiceTest, FindsNoSelectionWhenTheBudgetPassesWithoutACopy) {
    // A zero-length range at offset 3 means the editor's copy yields nothing, so only the sentinel
    // stays on the clipboard until the budget runs out.
    editor.field.setSelection({3, 0});
    const auto start = time.now();
    EXPECT_EQ(probe(), SelectionProbeResult::noSelection());
    // The budget plus at most one poll interval.
    EXPECT_GE(time.now() - start, 180ms);
    EXPECT_LE(time.now() - start, 188ms);
    EXPECT_EQ(clipboard(), std::vector{selectionProbeRestoredUserItem(userItem)});
    EXPECT_EQ(logged("result"), "no_selection");
    // The probe stops at its first poll at or after 180ms, so the logged 184 lies inside the 180
    // to 188 window asserted above.
    EXPECT_EQ(logged("elapsed_ms"), "184");
    EXPECT_EQ(logged("selected_len"), "0");
}

TEST_F(SelectionProbeServiceTest, ACopySlowerThanItsBudgetCountsAsNoSelectionAndDoesNotClobberTheClipboardLater) {
    // The copy arrives at 250ms, but the probe gives up at about 184ms and restores the user's
    // item first.
    editor.ax.setCopyRule({.copiesSelection = true, .delay = 250ms});
    EXPECT_EQ(probe(), SelectionProbeResult::noSelection());
    EXPECT_EQ(clipboard(), std::vector{selectionProbeRestoredUserItem(userItem)});
    // The late copy still lands: it is the application's own doing, after the probe gave up.
    time.advance(100ms);
    time.runUntilIdle();
    EXPECT_EQ(desktop.pasteboard().contentsString(), "Привет");
}

TEST_F(SelectionProbeServiceTest, ACopyWithinTheBudgetIsTakenWhenItArrives) {
    editor.ax.setCopyRule({.copiesSelection = true, .delay = 50ms});
    const auto start = time.now();
    EXPECT_EQ(probe(), SelectionProbeResult::selected("Привет"));
    // Arriving at 50ms and taken before 60ms shows the probe returns on the poll that sees the
    // copy, not at the end of the budget.
    EXPECT_LT(time.now() - start, 60ms);
}

TEST_F(SelectionProbeServiceTest, TheUsersOwnCopyDuringTheWaitIsTheResultAndTheEarlierClipboardComesBack) {
    // The editor ignores the keystroke, so the only change is the other application's write at
    // 40ms. Any non-sentinel text counts as the selection.
    editor.ax.setCopyRule({.copiesSelection = false});
    desktop.at(40ms, [&] { desktop.pasteboard().writeTextFromOtherApplication("copied meanwhile"); });
    EXPECT_EQ(probe(), SelectionProbeResult::selected("copied meanwhile"));
    EXPECT_EQ(clipboard(), std::vector{selectionProbeRestoredUserItem(userItem)});
}

TEST_F(SelectionProbeServiceTest, AnotherApplicationWritingBetweenTheReadAndTheRestoreKeepsItsContent) {
    // The second read of the items is the read of the copy (the first is the snapshot); once the probe has also
    // noted the change count after it, the other application writes, before the restore looks.
    desktop.pasteboard().afterOwnCall("items", 2, [&] {
        desktop.pasteboard().afterOwnCall("changeCount", 1,
                                          [&] { desktop.pasteboard().writeTextFromOtherApplication("newer copy"); });
    });
    EXPECT_EQ(probe(), SelectionProbeResult::selected("Привет"));
    EXPECT_EQ(desktop.pasteboard().contentsString(), "newer copy");
    // The probe compares the change count it noted after the copy with the current one; a
    // difference makes it leave the clipboard alone.
    EXPECT_EQ(logged("restore"), "skipped_changed");
}

TEST_F(SelectionProbeServiceTest, TheSentinelComingBackCountsAsNoSelection) {
    // The application re-writes what is on the clipboard: the count moves, the text is the sentinel.
    editor.ax.setCopyRule({.copiesSelection = false});
    // At 20ms the clipboard holds the probe's sentinel, so rewriting the contents moves the change
    // count while the text is unchanged.
    desktop.at(20ms, [&] {
        auto again = desktop.pasteboard().contents();
        desktop.pasteboard().writeFromOtherApplication(again);
    });
    EXPECT_EQ(probe(), SelectionProbeResult::noSelection());
    EXPECT_EQ(clipboard(), std::vector{selectionProbeRestoredUserItem(userItem)});
}

TEST_F(SelectionProbeServiceTest, ACopyWithoutTextIsInconclusive) {
    editor.ax.setCopyRule({.copiesSelection = false});
    PasteboardItem image;
    image.setData("public.png", {1, 2, 3});
    // An image-only item moves the change count but has no string, which yields inconclusive
    // rather than no selection; the user's item is still restored.
    desktop.at(20ms, [&] { desktop.pasteboard().writeFromOtherApplication({image}); });
    EXPECT_EQ(probe(), SelectionProbeResult::inconclusive("no_string_after_copy"));
    EXPECT_EQ(clipboard(), std::vector{selectionProbeRestoredUserItem(userItem)});
}

TEST_F(SelectionProbeServiceTest, AnEmptyClipboardIsLeftEmpty) {
    // With an empty snapshot nothing is rebuilt, and the restore is logged as nothing.
    desktop.pasteboard().writeFromOtherApplication({});
    EXPECT_EQ(probe(), SelectionProbeResult::selected("Привет"));
    EXPECT_TRUE(clipboard().empty());
    EXPECT_EQ(logged("restore"), "nothing");
}

TEST_F(SelectionProbeServiceTest, AMarkerModeSettingPlacesTheRestoredMarkerItself) {
    ASSERT_TRUE(defaults.set(kClipboardRestoreMarkerModeKey, platform::PropertyValue("restoredFirstItem")));
    EXPECT_EQ(probe(), SelectionProbeResult::selected("Привет"));
    // In this mode the expected item starts with the marker, followed by every representation of
    // userItem in its original order.
    PasteboardItem expected;
    expected.setData(platform::pasteboard_type::restored, {});
    for (const auto& representation : userItem.representations) {
        expected.representations.push_back(representation);
    }
    EXPECT_EQ(clipboard(), std::vector{expected});
}

TEST_F(SelectionProbeServiceTest, AClipboardWithAPromisedTypeIsNotTouched) {
    PasteboardItem promised = PasteboardItem::text("visible");
    // A representation with no data makes the snapshot unsafe, so the probe neither writes, nor
    // changes the count, nor posts a key.
    promised.representations.push_back({"com.example.promised", std::nullopt});
    desktop.pasteboard().writeFromOtherApplication({promised});
    const auto countBefore = desktop.pasteboard().changeCount();
    EXPECT_EQ(probe(), SelectionProbeResult::notAttempted("unsafe_clipboard_snapshot"));
    EXPECT_EQ(desktop.pasteboard().changeCount(), countBefore);
    EXPECT_EQ(commandCPosts(), 0u);
    EXPECT_TRUE(desktop.log().contains("Selection probe skipped because clipboard snapshot is unsafe"));
}

TEST_F(SelectionProbeServiceTest, AClipboardWithoutAnItemListIsNotTouched) {
    // A missing item list also makes the snapshot unsafe; the call log shows the pasteboard was
    // neither written nor cleared.
    desktop.pasteboard().setItemListMissing(true);
    const auto countBefore = desktop.pasteboard().changeCount();
    EXPECT_EQ(probe(), SelectionProbeResult::notAttempted("unsafe_clipboard_snapshot"));
    EXPECT_EQ(desktop.pasteboard().changeCount(), countBefore);
    EXPECT_EQ(desktop.callLog().count("pasteboard.write"), 0u);
    EXPECT_EQ(desktop.callLog().count("pasteboard.clear"), 0u);
    EXPECT_EQ(commandCPosts(), 0u);
}

TEST_F(SelectionProbeServiceTest, ARefusedRestoreIsLoggedAsSuch) {
    // The sentinel write goes through; the copy lands; the rebuild of the user's item is refused.
    desktop.pasteboard().afterOwnCall("clear", 2, [this] { desktop.pasteboard().refuseWrites(1); });
    EXPECT_EQ(probe(), SelectionProbeResult::selected("Привет"));
    EXPECT_EQ(logged("restore"), "write_refused");
    EXPECT_TRUE(desktop.log().contains("clipboard_restore_write_refused"));
    // The result still carries the selection; the clipboard stays empty because the clear before
    // the refused write had already run.
    EXPECT_TRUE(clipboard().empty());
}

TEST_F(SelectionProbeServiceTest, FailuresAfterTheSentinelWritePutTheClipboardBack) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        SelectionProbeResult expected;
    };
    const std::vector<Case> cases = {
        {"sentinel refused", [this] { desktop.pasteboard().refuseWrites(1); },
         SelectionProbeResult::inconclusive("sentinel_write_failed")},
        {"keystroke not posted", [this] { desktop.keyboard().failPosts(1); },
         SelectionProbeResult::inconclusive("cgevent_post_failed")},
    };
    // Each case first puts the user's item back, so the second case does not depend on what the
    // first left on the clipboard.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        desktop.pasteboard().writeFromOtherApplication({userItem});
        testCase.arrange();
        EXPECT_EQ(probe(), testCase.expected);
        // Both the plain text and the RTF data must come back, which shows every representation of
        // the snapshot is restored, not only its string.
        EXPECT_EQ(desktop.pasteboard().contentsString(), "earlier clipboard");
        EXPECT_EQ(desktop.pasteboard().contents().front().dataForType("public.rtf"),
                  userItem.dataForType("public.rtf"));
    }
}

TEST_F(SelectionProbeServiceTest, CancellationWhileWaitingEndsTheProbeAndRestores) {
    // No copy ever arrives, so at 30ms the probe is still polling when it is cancelled.
    editor.ax.setCopyRule({.copiesSelection = false});
    auto handle = startProbe();
    time.advance(30ms);
    time.runUntilIdle();
    ASSERT_FALSE(handle.isDone());
    handle.cancel();
    testsupport::runUntilDone(time, handle);
    EXPECT_EQ(handle.get(), SelectionProbeResult::inconclusive("cancelled"));
    EXPECT_EQ(desktop.pasteboard().contentsString(), "earlier clipboard");
    EXPECT_TRUE(desktop.log().contains("Selection probe cancelled"));
}

TEST_F(SelectionProbeServiceTest, CancellationBeforeTheStartLeavesTheClipboardUntouched) {
    auto handle = startProbe();
    // Cancelled before virtual time runs, so the probe sees the cancellation before it snapshots
    // or writes; the change count is read after cancel and stays the same.
    handle.cancel();
    const auto countBefore = desktop.pasteboard().changeCount();
    testsupport::runUntilDone(time, handle);
    EXPECT_EQ(handle.get(), SelectionProbeResult::inconclusive("cancelled_before_probe"));
    EXPECT_EQ(desktop.pasteboard().changeCount(), countBefore);
}

TEST_F(SelectionProbeServiceTest, EligibilityFollowsTheSettingTheFieldAndTheHost) {
    struct Case {
        const char* name;
        std::optional<std::string> bundle;
        bool isElectron;
        std::optional<std::string> role;
        bool expected;
    };
    // A missing bundle identifier is still eligible. A secure role, and bundles of a password
    // manager, terminals (one matched by prefix) and a native chat app are refused. The same chat
    // bundle is allowed when it runs on a web runtime.
    const std::vector<Case> cases = {
        {"native editor", "com.apple.TextEdit", false, "AXTextArea", true},
        {"no bundle identifier", std::nullopt, false, "AXTextArea", true},
        {"secure field", "com.apple.TextEdit", false, "AXSecureTextField", false},
        {"password manager", "com.bitwarden.desktop", false, "AXTextArea", false},
        {"terminal", "com.googlecode.iterm2", false, "AXTextArea", false},
        {"warp by prefix", "dev.warp.Warp-Stable", false, "AXTextArea", false},
        {"native AI chat", "com.openai.chat", false, "AXTextArea", false},
        {"AI chat built on a web runtime", "com.openai.chat", true, "AXTextArea", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto target = probeTarget();
        target.bundleIdentifier = testCase.bundle;
        target.isElectronBundle = testCase.isElectron;
        target.role = testCase.role;
        EXPECT_EQ(service->isEligible(target), testCase.expected);
    }
}

TEST_F(SelectionProbeServiceTest, AFieldThatReportsItsSelectionIsNotProbed) {
    // This second editor skips the fixture's SetUp, so its field reports its selected range; such
    // a field is refused both by the check and at press time.
    auto reporting = fixtures::nativeTextEditor(desktop, "text");
    auto target = probeTarget();
    target.element = desktop.accessibility().element(reporting.field);
    EXPECT_FALSE(service->isEligible(target));
    EXPECT_FALSE(
        service->startAtPress(target, desktop.pasteboard(), SelectionProbeService::SessionAtPress::idleOrDone));
}

TEST_F(SelectionProbeServiceTest, SkippedProbesNameTheirReason) {
    struct Case {
        const char* name;
        std::function<void(FocusedElementCapture&)> arrange;
        std::string reason;
    };
    // Each case maps one cause to its logged reason: the setting off, a secure subrole, and a
    // terminal bundle reported as secure_app_bundle.
    const std::vector<Case> cases = {
        {"setting off",
         [this](FocusedElementCapture&) {
             ASSERT_TRUE(defaults.set(kSelectionProbeEnabledKey, platform::PropertyValue(false)));
         },
         "feature_flag_off"},
        {"secure field", [](FocusedElementCapture& target) { target.subrole = "AXSecureTextField"; }, "secure_field"},
        {"terminal", [](FocusedElementCapture& target) { target.bundleIdentifier = "com.apple.Terminal"; },
         "secure_app_bundle"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto target = probeTarget();
        testCase.arrange(target);
        auto handle = concurrency::spawn(time.main(), service->probe(target, desktop.pasteboard(), 180ms));
        testsupport::runUntilDone(time, handle);
        EXPECT_EQ(handle.get(), SelectionProbeResult::notAttempted(testCase.reason));
        EXPECT_EQ(desktop.log().last("Selection probe skipped")->field("reason"), testCase.reason);
        // Removing the enable key after every case means later cases run with the setting at its
        // default.
        ASSERT_TRUE(defaults.remove(kSelectionProbeEnabledKey));
    }
    // None of the skipped probes posted a Command-C.
    EXPECT_EQ(commandCPosts(), 0u);
}

TEST_F(SelectionProbeServiceTest, ThePressStartsAProbeOnlyWhenTheSessionIsIdleOrDone) {
    // A busy session starts nothing; the refusal is logged with reason session_busy and no
    // keystroke is posted.
    EXPECT_FALSE(
        service->startAtPress(probeTarget(), desktop.pasteboard(), SelectionProbeService::SessionAtPress::busy));
    time.runUntilIdle();
    EXPECT_EQ(commandCPosts(), 0u);
    EXPECT_EQ(desktop.log().last("Selection probe not started")->field("reason"), "session_busy");

    auto started =
        service->startAtPress(probeTarget(), desktop.pasteboard(), SelectionProbeService::SessionAtPress::idleOrDone);
    ASSERT_TRUE(started);
    testsupport::runUntilDone(time, *started);
    EXPECT_EQ(started->get(), SelectionProbeResult::selected("Привет"));
}

TEST_F(SelectionProbeServiceTest, ThePressStartsNoProbeWithTheSettingOff) {
    ASSERT_TRUE(defaults.set(kSelectionProbeEnabledKey, platform::PropertyValue(false)));
    EXPECT_FALSE(
        service->startAtPress(probeTarget(), desktop.pasteboard(), SelectionProbeService::SessionAtPress::idleOrDone));
}

TEST_F(SelectionProbeServiceTest, EachProbeUsesAFreshSentinel) {
    std::vector<std::string> sentinels;
    // Registered before each probe so that it captures the probe's first own write, which is the
    // sentinel.
    desktop.pasteboard().afterOwnCall("write", 1, [&] { sentinels.push_back(*desktop.pasteboard().contentsString()); });
    EXPECT_EQ(probe(), SelectionProbeResult::selected("Привет"));
    desktop.pasteboard().afterOwnCall("write", 1, [&] { sentinels.push_back(*desktop.pasteboard().contentsString()); });
    EXPECT_EQ(probe(), SelectionProbeResult::selected("Привет"));
    ASSERT_EQ(sentinels.size(), 2u);
    EXPECT_NE(sentinels[0], sentinels[1]);
    for (const auto& sentinel : sentinels) {
        EXPECT_TRUE(sentinel.starts_with("__DICTATION_PROBE_SENTINEL_"));
        // Each sentinel is the fixed prefix followed by exactly 36 more characters, and the two
        // runs differ.
        EXPECT_EQ(sentinel.size(), std::string_view("__DICTATION_PROBE_SENTINEL_").size() + 36);
    }
}

} // namespace
} // namespace orvane
