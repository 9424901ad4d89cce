/*
 * Defines one behaviour specification that every window-port implementation must pass, written as
 * a value-parameterised typed gtest suite over a World type whose port() yields the windows under
 * test. The fixture's make helper builds windows from a WindowSpec, filling in the title and
 * content size. The fixed two-display geometry of WindowContractScreens is what the
 * screen-selection and centring expectations are computed from. The tests check the window list,
 * the key and main window, ordering and hiding, the difference between closing and releasing,
 * resign-key subscriptions, frame arithmetic, saved autosave frames, sheets, and how calls with
 * identifiers no window holds are ignored.
 */
#pragma once

// The contract of the window port, as one typed suite for every implementation: the window model behind the simulated
// desktop and headless Linux (tests/platform/contract) and the Qt Quick host's windows (tests/ui/qt). A world gives
// `port()`, the windows under test, made over `screens`.

#include "platform/ApplicationWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace orvane::platform {

// Two displays side by side: the primary one 1280×720 with a 25-point menu bar, a second one to its right.
class WindowContractScreens final : public Screens {
public:
    // The visible frame keeps the origin but is 25 points shorter than the 720-point frame, so
    // centring on this screen works with a height of 695.
    static Screen primary() { return {.frame = {{0, 0}, {1280, 720}}, .visibleFrame = {{0, 0}, {1280, 695}}}; }
    static Screen secondary() {
        // This screen starts at x = 1280, directly right of the primary, and nothing is cut from
        // its visible frame.
        return {.frame = {{1280, 0}, {1920, 1080}}, .visibleFrame = {{1280, 0}, {1920, 1080}}};
    }
    std::vector<Screen> screens() const override { return {primary(), secondary()}; }
};

template <class World>
class ApplicationWindowsContract : public ::testing::Test {
protected:
    World world;
    ApplicationWindows& windows() { return world.port(); }
    // The title and size arguments overwrite whatever the spec already held. The view content is a
    // view named "view" with a shared int model, which no test reads back.
    WindowID make(std::string title, Size size = {440, 520}, WindowSpec spec = {}) {
        spec.title = std::move(title);
        spec.contentSize = size;
        return windows().makeWindow(spec, {.viewName = "view", .viewModel = std::make_shared<int>(7)});
    }
};

TYPED_TEST_SUITE_P(ApplicationWindowsContract);

TYPED_TEST_P(ApplicationWindowsContract, AnApplicationStartsWithoutWindows) {
    EXPECT_TRUE(this->windows().windows().empty());
    EXPECT_FALSE(this->windows().keyWindow());
    EXPECT_FALSE(this->windows().mainWindow());
}

TYPED_TEST_P(ApplicationWindowsContract, MadeWindowsAreDistinctListedAndNeitherKeyNorMain) {
    auto& windows = this->windows();
    // A window made without a spec or content still counts as a distinct, listed window.
    const WindowID first = windows.makeWindow();
    const WindowID second = windows.makeWindow();
    EXPECT_NE(first, second);
    const std::vector<WindowID> listed = windows.windows();
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_NE(std::find(listed.begin(), listed.end(), first), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), second), listed.end());
    EXPECT_FALSE(windows.keyWindow());
    EXPECT_FALSE(windows.mainWindow());
}

TYPED_TEST_P(ApplicationWindowsContract, AWindowFromASpecStartsUnseenAtTheOriginWithItsContentSizeTitleAndStyle) {
    auto& windows = this->windows();
    const WindowStyle style{.miniaturizable = true, .fullSizeContentView = true};
    const WindowID window = this->make("Настройки", {1000, 760}, {.style = style});
    EXPECT_EQ(windows.windows(), std::vector<WindowID>{window});
    EXPECT_FALSE(windows.isVisible(window));
    EXPECT_FALSE(windows.keyWindow());
    // A new window sits at the origin, and its frame size equals the requested content size.
    EXPECT_EQ(windows.frame(window), (Rect{{0, 0}, {1000, 760}}));
    EXPECT_EQ(windows.title(window), "Настройки");
    EXPECT_EQ(windows.style(window), style);
    EXPECT_EQ(windows.minSize(window), (Size{0, 0}));
    // An infinite width means the window has no upper size bound until setMaxSize is called.
    EXPECT_EQ(windows.maxSize(window).width, std::numeric_limits<double>::infinity());
}

TYPED_TEST_P(ApplicationWindowsContract, ShowingMakesKeyMainAndFrontHidingKeepsTheWindowListed) {
    auto& windows = this->windows();
    const WindowID back = this->make("back");
    const WindowID window = this->make("front");
    windows.makeKeyAndOrderFront(window);
    EXPECT_TRUE(windows.isVisible(window));
    EXPECT_TRUE(windows.isKey(window));
    EXPECT_EQ(windows.mainWindow(), window);
    EXPECT_EQ(windows.windows().front(), window);

    // Ordering front regardless changes visibility and stacking only. The key window stays where
    // it was.
    windows.orderFrontRegardless(back);
    EXPECT_TRUE(windows.isVisible(back));
    EXPECT_EQ(windows.windows().front(), back);
    EXPECT_TRUE(windows.isKey(window)) << "ordering front regardless does not take the keyboard";

    // Hiding the key window leaves the application with neither a key nor a main window.
    windows.orderOut(window);
    EXPECT_FALSE(windows.isVisible(window));
    EXPECT_FALSE(windows.keyWindow());
    EXPECT_FALSE(windows.mainWindow());
    windows.makeKeyAndOrderFront(window);
    windows.close(window);
    EXPECT_FALSE(windows.isVisible(window));
    EXPECT_FALSE(windows.keyWindow());
    EXPECT_EQ(windows.windows().size(), 2u) << "a closed window stays, ready to be shown again";
}

TYPED_TEST_P(ApplicationWindowsContract, AWindowReleasedWhenClosedLeavesTheList) {
    auto& windows = this->windows();
    const WindowID kept = this->make("kept");
    // Only the window with releasedWhenClosed set drops out of the list on close. The other one,
    // as shown above, stays listed.
    const WindowID released = this->make("released", {100, 100}, {.releasedWhenClosed = true});
    windows.makeKeyAndOrderFront(released);
    windows.close(released);
    EXPECT_EQ(windows.windows(), std::vector<WindowID>{kept});
    EXPECT_FALSE(windows.isVisible(released));
}

TYPED_TEST_P(ApplicationWindowsContract, AWindowTellsWhenItStopsBeingKeyByAnotherByOrderingOutAndByClosing) {
    auto& windows = this->windows();
    const WindowID first = this->make("first");
    const WindowID second = this->make("second");
    int resigned = 0;
    // The observer counts transitions away from key status. Becoming key again while already key
    // does not count.
    auto observer = windows.addResignKeyObserver(first, [&] { ++resigned; });
    windows.makeKeyAndOrderFront(first);
    windows.makeKeyAndOrderFront(first);
    EXPECT_EQ(resigned, 0) << "staying key is no change";
    windows.makeKeyAndOrderFront(second);
    EXPECT_EQ(resigned, 1);
    EXPECT_EQ(windows.keyWindow(), second);
    windows.makeKeyAndOrderFront(first);
    // Hiding a key window counts as resigning, as does closing it below.
    windows.orderOut(first);
    EXPECT_EQ(resigned, 2);
    windows.makeKeyAndOrderFront(first);
    windows.close(first);
    EXPECT_EQ(resigned, 3);
    // Resetting the subscription ends it, so later key changes must not reach the counter.
    observer.reset();
    windows.makeKeyAndOrderFront(first);
    windows.makeKeyAndOrderFront(second);
    EXPECT_EQ(resigned, 3) << "an ended subscription hears nothing";
}

TYPED_TEST_P(ApplicationWindowsContract, FramesSizesAndStylesAreTheWindowsOwn) {
    auto& windows = this->windows();
    const WindowID window = this->make("w", {400, 300});
    windows.setFrame(window, {{50, 60}, {500, 400}});
    EXPECT_EQ(windows.frame(window), (Rect{{50, 60}, {500, 400}}));
    windows.setContentSize(window, {440, 570});
    // The top edge stays at 60 + 400 = 460, so the new origin y is 460 − 570 = −110. This shows
    // that y grows upward from the bottom of the frame.
    EXPECT_EQ(windows.frame(window), (Rect{{50, -110}, {440, 570}})) << "the top-left corner stays";
    windows.setMinSize(window, {300, 200});
    windows.setMaxSize(window, {1200, 700});
    EXPECT_EQ(windows.minSize(window), (Size{300, 200}));
    EXPECT_EQ(windows.maxSize(window), (Size{1200, 700}));
    WindowStyle style = windows.style(window);
    style.resizable = true;
    windows.setStyle(window, style);
    EXPECT_TRUE(windows.style(window).resizable);
}

TYPED_TEST_P(ApplicationWindowsContract, AWindowsScreenIsTheOneItLiesMostOnAndCentringUsesItsVisibleFrame) {
    auto& windows = this->windows();
    const WindowID window = this->make("w", {400, 300});
    EXPECT_EQ(windows.screen(window), WindowContractScreens::primary());
    EXPECT_EQ(windows.mainScreen(), WindowContractScreens::primary()) << "no key window: the primary screen";
    windows.setFrame(window, {{1200, 100}, {400, 300}}); // 80 points on the first, 320 on the second
    EXPECT_EQ(windows.screen(window), WindowContractScreens::secondary());
    windows.makeKeyAndOrderFront(window);
    EXPECT_EQ(windows.mainScreen(), WindowContractScreens::secondary()) << "the key window's screen";
    windows.center(window);
    // Centring uses the secondary's visible frame: x = 1280 + (1920 − 400) / 2 = 1280 + 760 and y
    // = (1080 − 300) / 2 = 390.
    EXPECT_EQ(windows.frame(window), (Rect{{1280 + 760, 390}, {400, 300}}));

    windows.setFrame(window, {{-5000, -5000}, {400, 300}});
    // A window overlapping no display has no screen.
    EXPECT_FALSE(windows.screen(window));
    windows.center(window);
    // The key window now lies on no screen, so the main screen falls back to the primary. The
    // arithmetic is x = (1280 − 400) / 2 = 440 and y = (695 − 300) / 2 = 197.5, using the visible
    // height rather than 720.
    EXPECT_EQ(windows.frame(window), (Rect{{440, 197.5}, {400, 300}})) << "on no screen: the main screen";
}

TYPED_TEST_P(ApplicationWindowsContract,
             TheFrameAWindowIsShownWithIsSavedUnderItsAutosaveNameForAnotherWindowOfThatName) {
    auto& windows = this->windows();
    // All three named windows share this autosave name, so one window's shown frame becomes
    // another's restorable frame.
    const WindowSpec named{.frameAutosaveName = "DictationSettingsWindow"};
    const WindowID first = this->make("first", {1000, 760}, named);
    EXPECT_FALSE(windows.restoreSavedFrame(first)) << "nothing saved yet";
    EXPECT_EQ(windows.frame(first), (Rect{{0, 0}, {1000, 760}}));
    windows.setFrame(first, {{30, 40}, {1100, 650}});
    const WindowID second = this->make("second", {1000, 760}, named);
    EXPECT_FALSE(windows.restoreSavedFrame(second)) << "placing a window before it is shown saves nothing";

    // Showing a named window saves its current frame, which is the frame set while it was still
    // hidden.
    windows.makeKeyAndOrderFront(first);
    EXPECT_TRUE(windows.restoreSavedFrame(second));
    EXPECT_EQ(windows.frame(second), (Rect{{30, 40}, {1100, 650}}));
    // Once the window is shown, each frame change replaces the saved frame, so the third window
    // gets the newer frame.
    windows.setFrame(first, {{60, 80}, {1000, 700}});
    const WindowID third = this->make("third", {1000, 760}, named);
    EXPECT_TRUE(windows.restoreSavedFrame(third));
    EXPECT_EQ(windows.frame(third), (Rect{{60, 80}, {1000, 700}})) << "a change while shown is saved";

    const WindowID unnamed = this->make("unnamed", {1000, 760});
    EXPECT_FALSE(windows.restoreSavedFrame(unnamed));
}

TYPED_TEST_P(ApplicationWindowsContract, AReleasedWindowLeavesTheScreenAndTheListForGood) {
    auto& windows = this->windows();
    const WindowID kept = this->make("kept");
    const WindowID dropped = this->make("dropped");
    int resigned = 0;
    auto observer = windows.addResignKeyObserver(dropped, [&] { ++resigned; });
    windows.makeKeyAndOrderFront(dropped);
    // Releasing the key window removes it from the list, clears the key window, and fires its
    // resign-key observer exactly once.
    windows.release(dropped);
    EXPECT_EQ(windows.windows(), std::vector<WindowID>{kept});
    EXPECT_FALSE(windows.keyWindow());
    EXPECT_EQ(resigned, 1);
    // After release, the identifier is ignored like any unknown one, and it cannot be shown or
    // brought back into the list.
    windows.makeKeyAndOrderFront(dropped);
    EXPECT_FALSE(windows.isVisible(dropped)) << "the identifier names no window any more";
    EXPECT_EQ(windows.windows(), std::vector<WindowID>{kept});
}

TYPED_TEST_P(ApplicationWindowsContract, ASheetIsShownAttachedUntilItEnds) {
    auto& windows = this->windows();
    const WindowID window = this->make("window");
    const WindowID sheet = this->make("sheet", {300, 200});
    windows.makeKeyAndOrderFront(window);
    EXPECT_FALSE(windows.attachedSheet(window));
    // Beginning a sheet makes the sheet visible and attaches it to the window. Ending it hides the
    // sheet and leaves the parent visible.
    windows.beginSheet(window, sheet);
    EXPECT_EQ(windows.attachedSheet(window), sheet);
    EXPECT_TRUE(windows.isVisible(sheet));
    windows.endSheet(window);
    EXPECT_FALSE(windows.attachedSheet(window));
    EXPECT_FALSE(windows.isVisible(sheet));
    EXPECT_TRUE(windows.isVisible(window));
    windows.endSheet(window); // none attached: nothing happens
    EXPECT_TRUE(windows.isVisible(window));
}

TYPED_TEST_P(ApplicationWindowsContract, CallsNamingAnUnknownWindowDoNothing) {
    auto& windows = this->windows();
    // The fixture has made no windows, so 999 names none.
    const WindowID unknown{999};
    windows.makeKeyAndOrderFront(unknown);
    windows.setFrame(unknown, {{1, 1}, {1, 1}});
    windows.close(unknown);
    EXPECT_FALSE(windows.isVisible(unknown));
    EXPECT_FALSE(windows.keyWindow());
    EXPECT_TRUE(windows.windows().empty());
    EXPECT_FALSE(windows.screen(unknown));
    EXPECT_FALSE(windows.restoreSavedFrame(unknown));
}

// Every test defined with TYPED_TEST_P above must be named here, because gtest checks the
// registered names against the defined tests. Each implementation then runs the whole list by
// instantiating the suite with its own World type.
REGISTER_TYPED_TEST_SUITE_P(ApplicationWindowsContract, AnApplicationStartsWithoutWindows,
                            MadeWindowsAreDistinctListedAndNeitherKeyNorMain,
                            AWindowFromASpecStartsUnseenAtTheOriginWithItsContentSizeTitleAndStyle,
                            ShowingMakesKeyMainAndFrontHidingKeepsTheWindowListed,
                            AWindowReleasedWhenClosedLeavesTheList,
                            AWindowTellsWhenItStopsBeingKeyByAnotherByOrderingOutAndByClosing,
                            FramesSizesAndStylesAreTheWindowsOwn,
                            AWindowsScreenIsTheOneItLiesMostOnAndCentringUsesItsVisibleFrame,
                            TheFrameAWindowIsShownWithIsSavedUnderItsAutosaveNameForAnotherWindowOfThatName,
                            AReleasedWindowLeavesTheScreenAndTheListForGood, ASheetIsShownAttachedUntilItEnds,
                            CallsNamingAnUnknownWindowDoNothing);

} // namespace orvane::platform
