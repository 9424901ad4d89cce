/*
 * Exercises the simulated window manager through the fixture's shared SimDesktop on virtual time.
 * Windows are made, shown as key, then driven by simulated user actions such as close clicks, edge
 * drags, clicks and app switches. Those actions consult per-window handlers and observers, which
 * may veto a close, replace a proposed size or hear a window resign key. Window calls are recorded
 * in the desktop's call log with the window's title. Saved frames can be seeded under an autosave
 * name as if an earlier run had stored them.
 */
#include "platform/sim/SimApplicationWindows.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane::platform::sim {
namespace {

class SimApplicationWindowsTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    SimDesktop desktop{time};
    SimApplicationWindows& windows = desktop.windows();

    // Makes a window and orders it front as key, the state the user-action tests start from.
    WindowID shown(WindowSpec spec) {
        const WindowID window = windows.makeWindow(spec, {});
        windows.makeKeyAndOrderFront(window);
        return window;
    }
};

TEST_F(SimApplicationWindowsTest, TheCloseButtonAsksTheShouldCloseHandlerWhichMayKeepTheWindowOpen) {
    const WindowID window = shown({.title = "Ошибка в диктовке"});
    int asked = 0;
    bool agree = false;
    windows.setShouldCloseHandler(window, [&] {
        ++asked;
        return agree;
    });
    // The handler answers false, so the click reports no close and the window stays.
    EXPECT_FALSE(windows.clickCloseButton(window));
    EXPECT_TRUE(windows.isVisible(window));
    agree = true;
    EXPECT_TRUE(windows.clickCloseButton(window));
    EXPECT_FALSE(windows.isVisible(window));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(windows.clickCloseButton(window)) << "a window off screen has no button to click";
    windows.makeKeyAndOrderFront(window);
    // An empty handler removes the question, so the next click closes.
    windows.setShouldCloseHandler(window, {});
    EXPECT_TRUE(windows.clickCloseButton(window)) << "without a handler the window closes";

    const WindowID unclosable = shown({.style = {.closable = false}});
    EXPECT_FALSE(windows.clickCloseButton(unclosable));
    EXPECT_TRUE(windows.isVisible(unclosable));
}

TEST_F(SimApplicationWindowsTest, ADragOfAnEdgeStaysWithinTheLimitsAndTakesTheWillResizeAnswer) {
    const WindowID window = shown({.contentSize = {1000, 760}, .style = {.resizable = true}});
    windows.setFrame(window, {{100, 100}, {1000, 760}});
    windows.setMinSize(window, {900, 700});
    windows.setMaxSize(window, {1400, 850});
    // Each side is clamped on its own: width 800 rises to the minimum 900 and height 2000 falls to
    // the maximum 850.
    EXPECT_EQ(windows.dragResize(window, {800, 2000}), (Size{900, 850}));
    // With y growing upward the top edge at 100 + 760 = 860 is kept, so the origin y becomes 860 -
    // 850 = 10.
    EXPECT_EQ(windows.frame(window), (Rect{{100, 10}, {900, 850}})) << "the top-left corner stays";

    std::vector<Size> asked;
    windows.setWillResizeHandler(window, [&](Size proposed) {
        asked.push_back(proposed);
        return Size{1111, 777};
    });
    // The handler's answer replaces the proposed size.
    EXPECT_EQ(windows.dragResize(window, {1000, 800}), (Size{1111, 777}));
    EXPECT_EQ(asked, std::vector<Size>{(Size{1000, 800})});

    // Without resizable in its style the window ignores the drag.
    const WindowID fixed = shown({.contentSize = {440, 520}});
    EXPECT_EQ(windows.dragResize(fixed, {900, 900}), (Size{440, 520})) << "not resizable";
}

TEST_F(SimApplicationWindowsTest, AClickIntoAnotherWindowOrAnotherApplicationTakesTheKeyboard) {
    const WindowID first = shown({.title = "first"});
    const WindowID second = shown({.title = "second"});
    int firstResigned = 0;
    int secondResigned = 0;
    auto a = windows.addResignKeyObserver(first, [&] { ++firstResigned; });
    auto b = windows.addResignKeyObserver(second, [&] { ++secondResigned; });
    // The clicked back window becomes key and frontmost, and the old key window hears it resign
    // once.
    windows.clickWindow(first);
    EXPECT_EQ(windows.keyWindow(), first);
    EXPECT_EQ(windows.windows().front(), first);
    EXPECT_EQ(secondResigned, 1);
    // With no key window left, the same window stays main and visible.
    windows.resignKey();
    EXPECT_FALSE(windows.keyWindow());
    EXPECT_EQ(windows.mainWindow(), first);
    EXPECT_EQ(firstResigned, 1);
    EXPECT_TRUE(windows.isVisible(first));
}

TEST_F(SimApplicationWindowsTest, AWindowThatHidesOnDeactivationLeavesWithTheApplicationAndComesBackWithIt) {
    auto& editor = desktop.launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    desktop.application().activateIgnoringOtherApps();
    const WindowID settings = shown({.title = "Настройки", .hidesOnDeactivate = true});
    const WindowID onboarding = shown({.title = "Tavrin"});
    // Activating another app hides only the windows marked to hide on deactivation and leaves no
    // key window.
    desktop.workspace().bringToFront(editor.pid);
    EXPECT_FALSE(windows.isVisible(settings));
    EXPECT_TRUE(windows.isVisible(onboarding));
    EXPECT_FALSE(windows.keyWindow());
    desktop.application().activateIgnoringOtherApps();
    EXPECT_TRUE(windows.isVisible(settings));
}

TEST_F(SimApplicationWindowsTest, EveryCallIsRecordedWithTheWindowsTitle) {
    const WindowID window = windows.makeWindow({.title = "Настройки"}, {});
    windows.setFrame(window, {{0, 0}, {900, 700}});
    windows.makeKeyAndOrderFront(window);
    windows.orderFrontRegardless(window);
    EXPECT_EQ(desktop.callLog().count("windows.makeWindow"), 1u);
    EXPECT_EQ(desktop.callLog().count("windows.setFrame", "Настройки"), 1u);
    EXPECT_EQ(desktop.callLog().count("windows.makeKeyAndOrderFront", "Настройки"), 1u);
    EXPECT_EQ(desktop.callLog().count("windows.orderFrontRegardless", "Настройки"), 1u);
}

TEST_F(SimApplicationWindowsTest, AFrameSeededAsAnEarlierRunLeftItIsRestored) {
    windows.setSavedFrame("DictationSettingsWindow", {{10, 20}, {2000, 1200}});
    const WindowID window =
        windows.makeWindow({.contentSize = {1000, 760}, .frameAutosaveName = "DictationSettingsWindow"}, {});
    // The frame saved under the autosave name replaces the creation size; true says one was found.
    EXPECT_TRUE(windows.restoreSavedFrame(window));
    EXPECT_EQ(windows.frame(window), (Rect{{10, 20}, {2000, 1200}}));
}

} // namespace
} // namespace orvane::platform::sim
