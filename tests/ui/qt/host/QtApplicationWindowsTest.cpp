/*
 * Drives QtApplicationWindows through QtDesktopWorld on Qt's offscreen platform, to check what the
 * port contract alone cannot. Frames map onto Qt geometry with a y flip at the primary display,
 * and style and size limits become Qt flags and limits. Moves, resizes, focus, closes and changes
 * in application activity made on the Qt side come back into the port's answers. Each test opens
 * windows with the fixture's open(), which fills in a title and a 300×140 content over a fresh
 * form view model. It then acts on the port, or on the Qt window as a user or window manager
 * would, and waits for the round trip with settle().
 */
#include "orvane/shell/windows/AccountUpdatingPlaceholder.h"
#include "orvane/shell/windows/WindowPresentation.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "ui/qt/host/ScreenSpace.h"
#include "ui/qt/host/WindowBackgroundDrag.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <functional>

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

using platform::Rect;
using platform::Size;
using platform::WindowID;
using platform::WindowSpec;

// What the Qt windows add to the port's contract (tests/platform/contract): the Qt window follows the port, and what
// Qt and the window manager do comes back into the port's answers. Qt's offscreen platform has no window manager: it
// takes every geometry as asked and draws no decorations, so the moves and resizes below are done through Qt as the
// window manager would report them, and a move handed to the window manager is only seen to be asked for.
class QtWindowsFixture : public ::testing::Test {
protected:
    QtApplicationWindows& windows() { return world.desktop.windows(); }
    QQuickWindow& qt(WindowID window) { return *windows().qtWindow(window); }
    // An empty title becomes "Форма", and a width of zero or less gives 300×140. Each window gets
    // its own FormFixtureModel, so clicks on one do not count on another.
    WindowID open(WindowSpec spec = {}) {
        spec.title = spec.title.empty() ? "Форма" : spec.title;
        spec.contentSize = spec.contentSize.width > 0 ? spec.contentSize : Size{300, 140};
        return windows().makeWindow(spec,
                                    {.viewName = "formFixture", .viewModel = std::make_shared<FormFixtureModel>()});
    }
    // Turns events until done() holds. Its result is asserted, because false means the Qt side's
    // change never reached the port.
    bool settle(const std::function<bool()>& done) { return world.runUntil(done); }

    QtDesktopWorld world;
};

// Screen space has y growing upwards from the primary display's bottom edge. Qt y = primary top +
// primary height − frame y − frame height, so on a 768-high primary at the origin, frame (50,60)
// 320×150 lands at Qt (50, 558).
TEST_F(QtWindowsFixture, FramesInTheScreensSpaceLandOnTheQtWindowFlippedAtThePrimaryDisplay) {
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const WindowID window = open();
    windows().setFrame(window, {{50, 60}, {320, 150}});
    EXPECT_EQ(qt(window).geometry(), QRect(primary.x() + 50, primary.y() + primary.height() - 60 - 150, 320, 150));
    EXPECT_EQ(toScreenSpace(qt(window).geometry()), (Rect{{50, 60}, {320, 150}}));
    // 10.4→10, 19.6→20, 99.8→100 and 50.2→50, so both rectangles give the same QRect.
    EXPECT_EQ(fromScreenSpace({{10.4, 19.6}, {99.8, 50.2}}), fromScreenSpace({{10, 20}, {100, 50}}))
        << "edges round to whole points";

    // Centring uses the main screen's visible frame. Only the horizontal centres are compared
    // here.
    windows().center(window);
    const Rect centred = windows().frame(window);
    const platform::Screen screen = *windows().mainScreen();
    EXPECT_DOUBLE_EQ(centred.minX() + centred.size.width / 2,
                     screen.visibleFrame.minX() + screen.visibleFrame.size.width / 2);
    EXPECT_EQ(qt(window).geometry(), fromScreenSpace(centred));
}

TEST_F(QtWindowsFixture, LimitsAndStyleReachTheQtWindow) {
    const WindowID window = open();
    // A window that is not resizable has both limits pinned to its content size.
    EXPECT_EQ(qt(window).minimumSize(), QSize(300, 140)) << "a window that is not resizable keeps its size";
    EXPECT_EQ(qt(window).maximumSize(), QSize(300, 140));
    EXPECT_FALSE(qt(window).flags() & Qt::WindowMinimizeButtonHint);

    windows().setStyle(window, {.miniaturizable = true, .resizable = true});
    windows().setMinSize(window, {200, 100});
    // The fractional 900.5 becomes a Qt width of 900.
    windows().setMaxSize(window, {900.5, 700});
    EXPECT_EQ(qt(window).minimumSize(), QSize(200, 100));
    EXPECT_EQ(qt(window).maximumSize(), QSize(900, 700));
    EXPECT_TRUE(qt(window).flags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(qt(window).flags() & Qt::WindowMaximizeButtonHint);

    windows().setStyle(window, {.titled = false});
    EXPECT_TRUE(qt(window).flags() & Qt::FramelessWindowHint) << "an untitled window has no frame at all";
}

// A Qt-side move is taken into the frame only while the window is shown. Once taken, it is saved
// under the autosave name that the next window of that name restores.
TEST_F(QtWindowsFixture, AMoveByTheWindowManagerWhileShownBecomesTheFrameAndIsSavedUnderTheAutosaveName) {
    const WindowSpec named{.frameAutosaveName = "DictationSettingsWindow"};
    const WindowID window = open(named);
    windows().setFrame(window, {{40, 30}, {300, 140}});
    qt(window).setPosition(qt(window).position() + QPoint(7, 9));
    EXPECT_EQ(windows().frame(window), (Rect{{40, 30}, {300, 140}})) << "a hidden window is placed by us alone";

    windows().makeKeyAndOrderFront(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&qt(window)));
    // +25 in Qt's x is +25 in screen space, while +10 in Qt's y lowers the frame's y by 10.
    qt(window).setPosition(qt(window).position() + QPoint(25, 10)); // Qt's y grows downwards
    // Waits until the port's frame leaves x 40, that is, until Qt's move notice has come back into
    // the port.
    ASSERT_TRUE(settle([&] { return windows().frame(window).minX() != 40; }));
    const Rect moved = windows().frame(window);
    EXPECT_EQ(moved, toScreenSpace(qt(window).geometry()));
    EXPECT_EQ(moved.size, (Size{300, 140}));

    // A second window with the same autosave name gets the first window's moved frame, on the port
    // and on Qt.
    const WindowID another = open(named);
    EXPECT_TRUE(windows().restoreSavedFrame(another));
    EXPECT_EQ(windows().frame(another), moved);
    EXPECT_EQ(qt(another).geometry(), qt(window).geometry());
}

TEST_F(QtWindowsFixture, TheWillResizeHandlersAnswerIsAppliedRightAfterTheWindowManagersResize) {
    const WindowID window = open();
    windows().setStyle(window, {.resizable = true});
    windows().setMinSize(window, {200, 100});
    windows().setFrame(window, {{100, 100}, {300, 140}});
    std::vector<Size> proposed;
    // The handler records each size it is offered and caps the width at 400.
    windows().setWillResizeHandler(window, [&](Size size) {
        proposed.push_back(size);
        return Size{std::min(size.width, 400.0), size.height};
    });
    windows().makeKeyAndOrderFront(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&qt(window)));

    const QRect before = qt(window).geometry();
    // Qt reports 520×180. The port asks the handler, gets 400×180 and resizes the Qt window again.
    // Because Qt's top-left stays, the frame's minY drops from 100 to 60 as the height grows by
    // 40.
    qt(window).resize(520, 180); // the user's drag of the bottom-right corner
    ASSERT_TRUE(settle([&] { return qt(window).width() == 400 && !proposed.empty(); }));
    EXPECT_EQ(proposed.front(), (Size{520, 180}));
    EXPECT_EQ(windows().frame(window).size, (Size{400, 180}));
    EXPECT_EQ(qt(window).geometry().topLeft(), before.topLeft()) << "the top-left corner stays";
    EXPECT_EQ(windows().frame(window), toScreenSpace(qt(window).geometry()));
}

TEST_F(QtWindowsFixture, QtsFocusMakesTheKeyWindowAndAFocusMovedByTheUserIsTold) {
    const WindowID first = open();
    const WindowID second = open();
    int resigned = 0;
    auto observer = windows().addResignKeyObserver(second, [&] { ++resigned; });
    // Both requests come before Qt turns its loop, so Qt's activation of the first window can
    // arrive after the second was made key.
    windows().makeKeyAndOrderFront(first);
    windows().makeKeyAndOrderFront(second);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&qt(second)));
    EXPECT_EQ(windows().keyWindow(), second);
    EXPECT_EQ(resigned, 0) << "Qt's late focus for the first request never took the key from the second";

    // Stands for the user's click. The port follows Qt's focus: the first window becomes key,
    // front of windows() and main, and the second's resign observer fires once.
    qt(first).requestActivate(); // the user clicks the first window
    ASSERT_TRUE(settle([&] { return windows().keyWindow() == first; }));
    EXPECT_EQ(resigned, 1);
    EXPECT_EQ(windows().windows().front(), first);
    EXPECT_EQ(windows().mainWindow(), first);
}

// While the account changes the window shows the placeholder and nothing of the page before it: a click where the
// page's button was reaches no model. An empty content, or one the host cannot draw, leaves the window bare rather
// than showing the old view.
TEST_F(QtWindowsFixture, ANewContentReplacesTheOldViewWholeAndAnEmptyOrUnknownOneLeavesTheWindowBare) {
    // The view model is held here so its submitted count can be read after the view is replaced.
    auto form = std::make_shared<FormFixtureModel>();
    const WindowID window =
        windows().makeWindow({.title = "Настройки", .contentSize = {300, 140}, .backgroundToken = "windowBackground"},
                             {.viewName = "formFixture", .viewModel = form});
    windows().makeKeyAndOrderFront(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&qt(window)));
    // Both are taken before the content changes: the point where the button was, and a QPointer
    // that becomes null when the old item is destroyed.
    const QPoint submit = QtDesktopWorld::centreOf(*world.item(window, "formSubmit"));
    QPointer<QQuickItem> formView = world.item(window, "formSubmit");

    // The old items disappear from lookup at once, while their destruction waits for the event
    // loop, which settle() turns later.
    windows().setContent(window, {.viewName = std::string(WindowPresentation::kAccountUpdatingViewName),
                                  .viewModel = std::make_shared<AccountUpdatingPlaceholder>()});
    QQuickItem* label = world.item(window, "accountUpdatingLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Обновляем аккаунт…"));
    ASSERT_NE(world.item(window, "accountUpdatingProgress"), nullptr);
    EXPECT_TRUE(world.item(window, "accountUpdatingProgress")->isVisible());
    EXPECT_EQ(world.item(window, "formSubmit"), nullptr);
    QTest::mouseClick(&qt(window), Qt::LeftButton, Qt::NoModifier, submit);
    EXPECT_EQ(form->submitted, 0) << "the page under the placeholder took the click";
    EXPECT_TRUE(settle([&] { return formView.isNull(); })) << "the old view is destroyed once Qt is done with it";

    // An empty content removes the placeholder and puts nothing in its place.
    windows().setContent(window, {});
    EXPECT_EQ(world.item(window, "accountUpdatingLabel"), nullptr);

    windows().setContent(window, {.viewName = "formFixture", .viewModel = form});
    ASSERT_NE(world.item(window, "formSubmit"), nullptr);
    // An unknown view name also leaves the window without formSubmit, as an empty content does.
    windows().setContent(window, {.viewName = "noSuchView", .viewModel = form});
    EXPECT_EQ(world.item(window, "formSubmit"), nullptr) << "an undrawable content keeps the old view";
}

// kept shows that only the released window leaves the port's list.
TEST_F(QtWindowsFixture, AWindowReleasedWhenClosedByTheWindowManagerIsGoneOnceQtIsDoneWithIt) {
    const WindowID kept = open();
    const WindowID window = open({.releasedWhenClosed = true});
    windows().makeKeyAndOrderFront(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&qt(window)));
    int asked = 0;
    // The first ask is refused and every later one is accepted.
    windows().setShouldCloseHandler(window, [&] { return ++asked > 1; });
    QPointer<QWindow> closing = &qt(window);
    closing->close(); // refused
    EXPECT_TRUE(windows().isVisible(window));
    // The accepted close takes the window out of the port's list, removes its Qt window and leaves
    // no window key. The QWindow itself survives until Qt returns from the close event.
    closing->close();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(windows().windows(), std::vector<WindowID>{kept});
    EXPECT_EQ(windows().qtWindow(window), nullptr);
    EXPECT_FALSE(windows().keyWindow());
    EXPECT_TRUE(closing) << "not destroyed inside its own close event";
    EXPECT_TRUE(settle([&] { return closing.isNull(); })) << "destroyed once Qt is done with the event";
}

// A window closed and kept (settings, the feedback composer) holds no view while closed, by either way of closing:
// the items go once Qt is done with the close, and the next showing makes the view again over the same view model.
TEST_F(QtWindowsFixture, AClosedWindowLetsGoOfItsViewAndMakesItAgainOverTheSameModelWhenShown) {
    // Two ways of closing: the port's close, and Qt's close as the window manager would send it.
    const struct {
        const char* name;
        std::function<void(WindowID)> close;
    } closings[] = {
        {"the port's close", [this](WindowID window) { windows().close(window); }},
        {"the window manager's close", [this](WindowID window) { qt(window).close(); }},
    };
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.name);
        auto form = std::make_shared<FormFixtureModel>();
        const WindowID window = windows().makeWindow({.title = "Настройки", .contentSize = {300, 140}},
                                                     {.viewName = "formFixture", .viewModel = form});
        windows().makeKeyAndOrderFront(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&qt(window)));
        // Watches the first view's item until it is destroyed.
        QPointer<QQuickItem> shown = world.item(window, "formSubmit");
        ASSERT_TRUE(shown);

        closing.close(window);
        EXPECT_FALSE(windows().isVisible(window));
        ASSERT_NE(windows().qtWindow(window), nullptr) << "a window kept when closed keeps its Qt window";
        EXPECT_EQ(world.item(window, "formSubmit"), nullptr);
        EXPECT_TRUE(settle([&] { return shown.isNull(); })) << "the closed window's view is destroyed";

        windows().makeKeyAndOrderFront(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&qt(window)));
        QQuickItem* again = world.item(window, "formSubmit");
        ASSERT_NE(again, nullptr) << "the view is made again when the window shows";
        ASSERT_TRUE(QtDesktopWorld::clickCentre(&qt(window), *again));
        EXPECT_EQ(form->submitted, 1) << "the new view is bound to the window's view model";
        // Releases this window, so the next way of closing starts from a window of its own.
        windows().release(window);
    }
}

// The sheet is centred across its parent and hangs from the parent's top. The parent at (100,100)
// 600×400 gives x = 100 + (600−300)/2 = 250 and y = 100 + 400 − 140 = 360.
TEST_F(QtWindowsFixture, ASheetIsATransientModalWindowAtTheTopOfItsParentAndGivesTheKeyBack) {
    const WindowID parent = open({.contentSize = {600, 400}});
    const WindowID sheet = open({.contentSize = {300, 140}});
    windows().setFrame(parent, {{100, 100}, {600, 400}});
    windows().makeKeyAndOrderFront(parent);
    windows().beginSheet(parent, sheet);
    EXPECT_EQ(qt(sheet).transientParent(), &qt(parent));
    EXPECT_EQ(qt(sheet).modality(), Qt::WindowModal);
    EXPECT_EQ(windows().frame(sheet), (Rect{{250, 360}, {300, 140}}));
    EXPECT_EQ(windows().keyWindow(), sheet);
    EXPECT_EQ(windows().windows().front(), sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&qt(sheet)));

    // Hiding the parent hides its sheet too. The sheet stays attached until endSheet.
    windows().orderOut(parent);
    EXPECT_FALSE(qt(sheet).isVisible()) << "the sheet leaves with its window";
    windows().makeKeyAndOrderFront(parent);
    // Ending the sheet clears its transient parent and modality, leaves it hidden and gives the
    // key back to the parent.
    windows().endSheet(parent);
    EXPECT_FALSE(windows().attachedSheet(parent));
    EXPECT_EQ(qt(sheet).transientParent(), nullptr);
    EXPECT_EQ(qt(sheet).modality(), Qt::NonModal);
    EXPECT_FALSE(qt(sheet).isVisible());
    EXPECT_EQ(windows().keyWindow(), parent);
}

// Only a window made movable by background gets the windowBackgroundDrag item, and that item fills
// the 300×140 content.
TEST_F(QtWindowsFixture, AWindowMovableByItsBackgroundHandsAPressOnItsBackgroundToTheWindowManager) {
    const WindowID movable = open({.movableByBackground = true});
    const WindowID fixed = open();
    EXPECT_EQ(ViewEngine::findItem(qt(fixed).contentItem(), QStringLiteral("windowBackgroundDrag")), nullptr);
    auto* drag = dynamic_cast<WindowBackgroundDrag*>(
        ViewEngine::findItem(qt(movable).contentItem(), QStringLiteral("windowBackgroundDrag")));
    ASSERT_NE(drag, nullptr);
    windows().makeKeyAndOrderFront(movable);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&qt(movable)));
    EXPECT_EQ(drag->size(), QSizeF(300, 140));

    // (290,130) is near the content's bottom-right corner, where no form control lies.
    // moveRequests counts the moves asked of the window manager, since the offscreen platform has
    // none to carry them out.
    QTest::mouseClick(&qt(movable), Qt::LeftButton, {}, QPoint(290, 130)); // the background
    EXPECT_EQ(drag->moveRequests(), 1);
    QQuickItem* field = world.item(movable, "formField");
    // A press on a control goes to the control and asks for no move.
    ASSERT_TRUE(QtDesktopWorld::clickCentre(&qt(movable), *field));
    EXPECT_EQ(drag->moveRequests(), 1) << "a control takes its own press";
    EXPECT_TRUE(field->hasActiveFocus());
}

TEST_F(QtWindowsFixture, AWindowThatHidesOnDeactivationLeavesWhileTheApplicationIsInactive) {
    const WindowID hiding = open({.hidesOnDeactivate = true});
    const WindowID staying = open();
    windows().makeKeyAndOrderFront(staying);
    // Brings the hiding window to the front while staying was the one made key.
    windows().orderFrontRegardless(hiding);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&qt(hiding)));

    // The offscreen platform never leaves the front by itself: the report the desktop would send is sent here.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    // Deactivation hides the window on the port and on Qt. The window stays in the port's list, so
    // the count remains 2.
    EXPECT_FALSE(windows().isVisible(hiding));
    EXPECT_FALSE(qt(hiding).isVisible());
    EXPECT_TRUE(windows().isVisible(staying));
    EXPECT_FALSE(windows().keyWindow()) << "no window of an inactive application is key";
    EXPECT_EQ(windows().windows().size(), 2u);

    // Becoming active again brings back the window that deactivation hid.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(windows().isVisible(hiding));
    EXPECT_TRUE(qt(hiding).isVisible());

    // A window the application ordered out itself is not brought back by the next
    // inactive-then-active cycle.
    windows().orderOut(hiding);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(qt(hiding).isVisible()) << "a window the application took off screen stays off";
}

} // namespace
} // namespace orvane::ui::testing
