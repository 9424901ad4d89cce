/*
 * Checks the capture sheet that installs a local keyboard monitor and turns one key press into a
 * key code, a modifier mask and a label, or clears or ignores it. The fixture gives the sheet a
 * cancel callback that counts calls and a confirm callback that records each capture, then starts
 * monitoring. Each `press` types an event on the simulated keyboard and drains virtual time before
 * the test asserts. The cases cover which keys capture, clear or are ignored, Escape cancelling
 * and removing the monitor, events being swallowed, and the two label helpers.
 */
#include "orvane/settings/CustomHotkeyCaptureSheet.h"

#include "concurrency/VirtualTime.h"
#include "orvane/settings/CustomHotkeyKeyLabel.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace {

using platform::KeyEvent;
using platform::KeyEventType;
namespace flag = platform::modifier_flag;

// Characters default to empty and flags to zero, so keys such as the arrows or Home are tested by
// key code alone.
KeyEvent captureKeyDown(std::uint16_t keyCode, std::string characters = {}, std::uint64_t flags = 0) {
    return KeyEvent{.type = KeyEventType::keyDown,
                    .keyCode = keyCode,
                    .modifierFlags = flags,
                    .charactersIgnoringModifiers = std::move(characters)};
}

class CustomHotkeyCaptureSheetTest : public ::testing::Test {
protected:
    CustomHotkeyCaptureSheetTest() {
        desktop.workspace().bringToFront(desktop.ownPid());
        sheet = std::make_unique<CustomHotkeyCaptureSheet>(
            desktop.keyboard(), [this] { ++cancels; },
            [this](const CustomHotkeyStore::Captured& captured) { confirmed.push_back(captured); });
        // Starting the sheet installs exactly one local monitor, as the first test checks through
        // `localMonitorCount`.
        sheet->startMonitoring();
    }

    void press(const KeyEvent& event) {
        desktop.keyboard().userTypes(event);
        // Draining virtual time after typing lets any scheduled event delivery reach the sheet's
        // handler before the caller inspects its state.
        time.runUntilIdle();
    }

    // Declared before `desktop` because the desktop is built from it, and members are initialised
    // in declaration order.
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    // Held by pointer so a test can swap in a sheet with other callbacks, or destroy it from
    // inside a callback.
    std::unique_ptr<CustomHotkeyCaptureSheet> sheet;
    int cancels = 0;
    std::vector<CustomHotkeyStore::Captured> confirmed;
};

TEST_F(CustomHotkeyCaptureSheetTest, StartsEmptyAndWaiting) {
    EXPECT_TRUE(sheet->isMonitoring());
    EXPECT_EQ(desktop.keyboard().localMonitorCount(), 1u);
    EXPECT_EQ(sheet->captured().get(), std::nullopt);
    EXPECT_EQ(sheet->explanation(), "Нажмите сочетание, которое хотите использовать для диктовки.");
    EXPECT_TRUE(sheet->keyCaps().empty());
    EXPECT_FALSE(sheet->isConfirmEnabled());
    // With nothing captured, confirm neither calls back nor stops monitoring.
    sheet->confirm(); // disabled: nothing
    EXPECT_TRUE(confirmed.empty());
    EXPECT_TRUE(sheet->isMonitoring());
}

TEST_F(CustomHotkeyCaptureSheetTest, KeyEventsCaptureClearOrAreIgnored) {
    struct Case {
        const char* name;
        KeyEvent event;
        // An empty optional means the sheet must end the case with no capture at all.
        std::optional<std::vector<std::string>> caps; // none: nothing captured
    };
    const std::vector<Case> cases = {
        {"Return", captureKeyDown(36, "\r"), std::vector<std::string>{"Ввод"}},
        {"Tab", captureKeyDown(48, "\t"), std::vector<std::string>{"Табуляция"}},
        {"Space", captureKeyDown(49, " "), std::vector<std::string>{"Пробел"}},
        {"a letter alone gives its upper case", captureKeyDown(0, "a"), std::vector<std::string>{"A"}},
        {"a digit", captureKeyDown(18, "1"), std::vector<std::string>{"1"}},
        {"Option-Control-K", captureKeyDown(40, "k", flag::option | flag::control),
         std::vector<std::string>{"⌃", "⌥", "K"}},
        {"Command-Shift-F5 with caps lock", captureKeyDown(96, "", flag::command | flag::shift | flag::capsLock),
         std::vector<std::string>{"⇧", "⌘", "F5"}},
        {"left arrow", captureKeyDown(123), std::vector<std::string>{"←"}},
        {"Home", captureKeyDown(115), std::nullopt},
        {"End", captureKeyDown(119), std::nullopt},
        {"F13", captureKeyDown(105), std::nullopt},
        {"keypad Enter", captureKeyDown(76, "\x03"), std::nullopt},
        {"a Cyrillic letter", captureKeyDown(40, "л"), std::nullopt},
        {"Delete with Command clears", captureKeyDown(51, "\x7f", flag::command), std::nullopt},
        {"Forward Delete clears", captureKeyDown(117), std::nullopt},
        {"a modifier alone",
         KeyEvent{.type = KeyEventType::flagsChanged, .keyCode = 55, .modifierFlags = flag::command}, std::nullopt},
        {"a key-up", KeyEvent{.type = KeyEventType::keyUp, .keyCode = 0, .charactersIgnoringModifiers = "a"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sheet for each case, so no capture from an earlier case carries over.
        sheet = std::make_unique<CustomHotkeyCaptureSheet>(
            desktop.keyboard(), [this] { ++cancels; }, [](const CustomHotkeyStore::Captured&) {});
        sheet->startMonitoring();
        // Cases whose name contains "clears" first capture A, so the event under test has to
        // remove an existing capture rather than find none.
        if (std::string_view(c.name).find("clears") != std::string_view::npos) {
            press(captureKeyDown(0, "a"));
            ASSERT_TRUE(sheet->captured()->has_value());
        }
        press(c.event);
        if (c.caps) {
            ASSERT_TRUE(sheet->captured()->has_value());
            EXPECT_EQ(sheet->keyCaps(), *c.caps);
            // The stored code is the event's own key code, even when the label comes from the
            // fixed table, as for Return or the left arrow.
            EXPECT_EQ((*sheet->captured())->keyCode, c.event.keyCode);
            EXPECT_TRUE(sheet->isConfirmEnabled());
            // Once something is captured, the explanation switches from the waiting prompt to the
            // one offering Delete to clear.
            EXPECT_EQ(sheet->explanation(), "Можно нажать другое сочетание. Delete очистит выбор.");
        } else {
            EXPECT_EQ(sheet->captured().get(), std::nullopt);
            EXPECT_FALSE(sheet->isConfirmEnabled());
        }
        EXPECT_TRUE(sheet->isMonitoring());
    }
    // No case here is Escape, so neither ignored nor clearing keys may count as a cancel.
    EXPECT_EQ(cancels, 0);
}

TEST_F(CustomHotkeyCaptureSheetTest, OptionControlKStoresTheHotKeyMaskAndTheLabel) {
    press(captureKeyDown(40, "k", flag::option | flag::control | flag::function));
    // Three flags are held but the stored mask has only two bits: the function flag is not carried
    // into the capture, and the label is the upper-case letter.
    EXPECT_EQ(sheet->captured().get(), (CustomHotkeyStore::Captured{40, 0x0800 | 0x1000, "K"}));
    press(captureKeyDown(14, "e", flag::command)); // a new key replaces the capture
    EXPECT_EQ(sheet->captured().get(), (CustomHotkeyStore::Captured{14, 0x0100, "E"}));
}

TEST_F(CustomHotkeyCaptureSheetTest, EscapeWithModifiersCancelsAndRemovesTheMonitor) {
    press(captureKeyDown(0, "a"));
    // Escape cancels even with modifiers held and a capture already present.
    press(captureKeyDown(53, "\x1b", flag::command | flag::shift));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(confirmed.empty());
    EXPECT_FALSE(sheet->isMonitoring());
    EXPECT_EQ(desktop.keyboard().localMonitorCount(), 0u);
    // No longer listening: a further key changes nothing.
    press(captureKeyDown(1, "s"));
    // The capture made before the cancel stays, and keys typed after it are no longer seen.
    EXPECT_EQ((*sheet->captured())->keyLabel, "A");
    sheet->stopMonitoring(); // a second stop does nothing
    EXPECT_EQ(cancels, 1);
}

TEST_F(CustomHotkeyCaptureSheetTest, NeverYieldsTheCodesTheStoreRefuses) {
    // Escape, Delete and Forward Delete, as labelled in the table above, under three modifier
    // sets: none of the nine combinations yields a capture, so confirm never calls back.
    for (std::uint16_t code : {53, 51, 117}) {
        for (std::uint64_t flags : {std::uint64_t{0}, flag::command, flag::option | flag::shift}) {
            sheet = std::make_unique<CustomHotkeyCaptureSheet>(
                desktop.keyboard(), [] {},
                [this](const CustomHotkeyStore::Captured& captured) { confirmed.push_back(captured); });
            sheet->startMonitoring();
            press(captureKeyDown(code, "x", flags));
            EXPECT_EQ(sheet->captured().get(), std::nullopt) << code;
            sheet->confirm();
        }
    }
    EXPECT_TRUE(confirmed.empty());
}

TEST_F(CustomHotkeyCaptureSheetTest, EveryKeyEventIsConsumedWhileTheSheetListens) {
    int reachedWindow = 0;
    // A second monitor stands for the window's own key handling; returning the event would pass it
    // on, and every event that reaches it is counted.
    auto window = desktop.keyboard().addLocalMonitor(
        platform::key_event_mask::keyDown | platform::key_event_mask::flagsChanged, [&](const KeyEvent& event) {
            ++reachedWindow;
            return std::optional(event);
        });
    press(captureKeyDown(12, "q", flag::command)); // Command-Q is captured, not performed
    press(KeyEvent{.type = KeyEventType::flagsChanged, .keyCode = 56, .modifierFlags = flag::shift});
    press(captureKeyDown(36, "\r")); // Return does not press a button
    // The sheet's monitor consumes all three events, a Command shortcut, a bare modifier and
    // Return, so none reaches the window.
    EXPECT_EQ(reachedWindow, 0);
    EXPECT_EQ((*sheet->captured())->keyLabel, "Ввод");
    EXPECT_TRUE(confirmed.empty());

    sheet->confirm();
    ASSERT_EQ(confirmed.size(), 1u);
    // Return with no modifiers gives a mask of zero.
    EXPECT_EQ(confirmed[0], (CustomHotkeyStore::Captured{36, 0, "Ввод"}));
    EXPECT_FALSE(sheet->isMonitoring());
    press(captureKeyDown(12, "q", flag::command));
    // After confirm stops monitoring, the same Command-Q now reaches the window's monitor.
    EXPECT_EQ(reachedWindow, 1);
}

TEST_F(CustomHotkeyCaptureSheetTest, TheCancelButtonStopsListeningBeforeCallingBack) {
    bool monitoringWhenCalled = true;
    sheet = std::make_unique<CustomHotkeyCaptureSheet>(
        desktop.keyboard(), [&] { monitoringWhenCalled = desktop.keyboard().localMonitorCount() > 0; },
        [](const CustomHotkeyStore::Captured&) {});
    sheet->startMonitoring();
    sheet->cancel();
    EXPECT_FALSE(monitoringWhenCalled);
    EXPECT_FALSE(sheet->isMonitoring());
}

TEST_F(CustomHotkeyCaptureSheetTest, TheCallerMayCloseTheSheetFromEscape) {
    sheet = std::make_unique<CustomHotkeyCaptureSheet>(
        desktop.keyboard(),
        [this] {
            ++cancels;
            // Destroys the sheet from inside its own cancel callback, while its event handler is
            // still on the stack.
            sheet.reset();
        },
        [](const CustomHotkeyStore::Captured&) {});
    sheet->startMonitoring();
    // Escape with no characters still cancels, so the cancel is decided by the key code.
    press(captureKeyDown(53));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(sheet, nullptr);
    EXPECT_EQ(desktop.keyboard().localMonitorCount(), 0u);
}

TEST_F(CustomHotkeyCaptureSheetTest, ARefusedMonitorLeavesNoTokenAndStoppingIsHarmless) {
    // The fixture's sheet is dropped first so its monitor does not interfere.
    sheet.reset();
    // From now on the simulated keyboard refuses new monitors, so starting yields no token and
    // stopping has nothing to remove.
    desktop.keyboard().refuseLocalMonitors(true);
    CustomHotkeyCaptureSheet refused(
        desktop.keyboard(), [] {}, [](const CustomHotkeyStore::Captured&) {});
    refused.startMonitoring();
    EXPECT_FALSE(refused.isMonitoring());
    refused.stopMonitoring();
    // Feeding an event straight to the handler captures as usual without any monitor.
    refused.handleKeyEvent(captureKeyDown(0, "a")); // the sheet's own operation still works
    EXPECT_EQ((*refused.captured())->keyLabel, "A");
}

TEST(CustomHotkeyKeyLabel, SpecialLabelsByKeyCode) {
    // Key codes that get a fixed label whatever characters the event carries.
    const std::vector<std::pair<std::uint32_t, std::string>> labels = {
        {36, "Ввод"}, {48, "Табуляция"}, {49, "Пробел"}, {53, "Esc"}, {122, "F1"}, {120, "F2"}, {99, "F3"},
        {118, "F4"},  {96, "F5"},        {97, "F6"},     {98, "F7"},  {100, "F8"}, {101, "F9"}, {109, "F10"},
        {103, "F11"}, {111, "F12"},      {123, "←"},     {124, "→"},  {125, "↓"},  {126, "↑"},
    };
    for (const auto& [code, label] : labels)
        EXPECT_EQ(specialKeyLabel(code), label) << code;
    // Codes outside the table, among them the letter A, Delete, F13, Home and Forward Delete, give
    // no fixed label.
    for (std::uint32_t other : {0u, 51u, 105u, 115u, 117u, 127u})
        EXPECT_EQ(specialKeyLabel(other), std::nullopt) << other;
}

TEST(CustomHotkeyKeyLabel, OnlyAPrintableAsciiLastCharacterGivesALabel) {
    // Backslash, backtick and tilde give themselves; DEL, a control character below space, a
    // non-ASCII letter and an empty string give none.
    EXPECT_EQ(capturedKeyLabel(captureKeyDown(42, "\\")), "\\");
    EXPECT_EQ(capturedKeyLabel(captureKeyDown(50, "`")), "`");
    EXPECT_EQ(capturedKeyLabel(captureKeyDown(50, "~")), "~");
    EXPECT_EQ(capturedKeyLabel(captureKeyDown(0, "\x7f")), std::nullopt);
    EXPECT_EQ(capturedKeyLabel(captureKeyDown(0, "\x1f")), std::nullopt);
    EXPECT_EQ(capturedKeyLabel(captureKeyDown(0, "é")), std::nullopt);
    EXPECT_EQ(capturedKeyLabel(captureKeyDown(0, "")), std::nullopt);
}

} // namespace
} // namespace orvane
