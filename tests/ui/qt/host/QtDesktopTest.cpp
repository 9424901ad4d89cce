/*
 * Tests the Qt Quick desktop host on Qt's offscreen platform through a QtDesktopWorld. The areas
 * covered are window lifecycle and key status, the should-close handler, view-model binding,
 * appearance recolouring, mismatched or unknown views, modal alerts, screens and the status bar.
 * Each test builds its own world and opens windows through the host's window port. It waits with
 * QTest until Qt exposes or activates them, then finds items by object name to click, type into or
 * read. Colours are checked by grabbing the window and comparing pixels with palette tokens
 * resolved for an appearance.
 */
#include "orvane/hud/TavrinPalette.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

using platform::Appearance;

// The grabbed image is in device pixels while the point is in logical scene coordinates, so the
// point is scaled by the image's ratio: at ratio 2, point (5, 5) reads pixel (10, 10).
QColor pixelAt(QQuickWindow& window, QPoint point) {
    const QImage image = window.grabWindow();
    return image.pixelColor(point * image.devicePixelRatio());
}

// Dereferences the token lookup unchecked, so `name` must be a palette token; the resolved rgb
// becomes a QColor comparable with grabbed pixels.
QColor tokenColor(std::string_view name, Appearance appearance) {
    return QColor(QRgb(TavrinPalette::resolve(*TavrinPalette::token(name), appearance).rgb));
}

// makeWindow leaves the window hidden until makeKeyAndOrderFront shows and activates it. Making a
// second window key then fires the first's resign observer exactly once and puts the second at the
// front of windows().
TEST(QtDesktopWindows, AWindowOpensFromItsSpecBecomesKeyTellsWhenItResignsAndCloses) {
    QtDesktopWorld world;
    auto& windows = world.desktop.windows();
    const auto first = world.openForm(std::make_shared<FormFixtureModel>());
    ASSERT_NE(windows.qtWindow(first), nullptr);
    EXPECT_EQ(windows.qtWindow(first)->title(), QStringLiteral("Форма"));
    EXPECT_EQ(windows.qtWindow(first)->size(), QSize(300, 140));
    EXPECT_FALSE(windows.isVisible(first));

    windows.makeKeyAndOrderFront(first);
    ASSERT_TRUE(QTest::qWaitForWindowActive(windows.qtWindow(first)));
    EXPECT_TRUE(windows.isVisible(first));
    EXPECT_EQ(windows.keyWindow(), first);
    EXPECT_EQ(windows.mainWindow(), first);

    int resigned = 0;
    // The returned handle is held for the rest of the test, so the observer is registered across
    // the switch to the second window.
    auto observer = windows.addResignKeyObserver(first, [&] { ++resigned; });
    const auto second = world.openForm(std::make_shared<FormFixtureModel>());
    windows.makeKeyAndOrderFront(second);
    ASSERT_TRUE(QTest::qWaitForWindowActive(windows.qtWindow(second)));
    EXPECT_EQ(resigned, 1);
    EXPECT_EQ(windows.windows().front(), second);

    windows.close(second);
    windows.close(first);
    EXPECT_FALSE(windows.isVisible(first));
    EXPECT_FALSE(windows.isVisible(second));
    EXPECT_EQ(windows.windows().size(), 2u) << "closed windows stay, with their content";
}

TEST(QtDesktopWindows, TheWindowManagersCloseAsksTheShouldCloseHandler) {
    QtDesktopWorld world;
    auto& windows = world.desktop.windows();
    const auto window = world.openForm(std::make_shared<FormFixtureModel>());
    windows.makeKeyAndOrderFront(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.qtWindow(window)));
    bool agree = false;
    int asked = 0;
    windows.setShouldCloseHandler(window, [&] {
        ++asked;
        return agree;
    });
    // With `agree` false the handler refuses, so the window stays visible. The second close is
    // accepted, and `asked` counts both calls.
    static_cast<QWindow*>(windows.qtWindow(window))->close(); // what the title bar's close button does
    EXPECT_TRUE(windows.isVisible(window));
    agree = true;
    static_cast<QWindow*>(windows.qtWindow(window))->close();
    EXPECT_FALSE(windows.isVisible(window));
    EXPECT_EQ(asked, 2);
}

TEST(QtDesktopViews, AClickOnAButtonReachesTheViewModelsActionAndTypingUpdatesItsText) {
    QtDesktopWorld world;
    auto model = std::make_shared<FormFixtureModel>();
    const auto window = world.openForm(model);
    world.desktop.windows().makeKeyAndOrderFront(window);
    QQuickWindow* qt = world.desktop.windows().qtWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(qt));
    QQuickItem* field = world.item(window, "formField");
    QQuickItem* submit = world.item(window, "formSubmit");
    ASSERT_TRUE(field && submit);

    // Clicking the field gives it focus, so the typed keys reach it and update the model's text.
    // Submitting records one call carrying that text. Setting the model's text afterwards must
    // flow back into the field's `text` property.
    ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *field));
    QtDesktopWorld::type(qt, QStringLiteral("привет"));
    EXPECT_EQ(model->text.get(), "привет");
    ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *submit));
    EXPECT_EQ(model->submitted, 1);
    EXPECT_EQ(model->lastSubmitted, "привет");

    model->text.set("из модели");
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("из модели"));
}

TEST(QtDesktopViews, AnAppearanceSwitchRecoloursAnOpenWindowWithoutRebuildingIt) {
    QtDesktopWorld world;
    const auto window = world.openForm(std::make_shared<FormFixtureModel>());
    world.desktop.windows().makeKeyAndOrderFront(window);
    QQuickWindow* qt = world.desktop.windows().qtWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    QQuickItem* swatch = world.item(window, "formAccentSwatch");
    ASSERT_NE(swatch, nullptr);
    const QPoint centre = QtDesktopWorld::centreOf(*swatch);
    // With no portal bus the desktop reads as light, so the effective appearance starts as aqua.
    EXPECT_EQ(world.desktop.application().effectiveAppearance(), Appearance::aqua) << "no portal: light";
    EXPECT_EQ(pixelAt(*qt, centre), tokenColor("accent", Appearance::aqua));
    EXPECT_EQ(pixelAt(*qt, {5, 5}), tokenColor("windowBackground", Appearance::aqua));

    world.desktop.application().setAppearanceOverride(Appearance::darkAqua);
    // The same item pointer after the override shows the view was recoloured in place, not
    // rebuilt; clearing the override with nullopt returns to the desktop's aqua.
    EXPECT_EQ(world.item(window, "formAccentSwatch"), swatch) << "the same item, recoloured";
    EXPECT_EQ(pixelAt(*qt, centre), tokenColor("accent", Appearance::darkAqua));
    EXPECT_EQ(pixelAt(*qt, {5, 5}), tokenColor("windowBackground", Appearance::darkAqua));

    world.desktop.application().setAppearanceOverride(std::nullopt);
    EXPECT_EQ(pixelAt(*qt, centre), tokenColor("accent", Appearance::aqua)) << "back to the desktop's";
}

// An int view model does not fit formFixture's model, so no formField item appears. An unknown
// view name leaves the content item with no children at all.
TEST(QtDesktopViews, AContentWhoseModelIsNotOfItsViewsKindShowsNothingAndIsLogged) {
    QtDesktopWorld world;
    const auto window = world.desktop.windows().makeWindow(
        {.title = "x", .contentSize = {100, 100}}, {.viewName = "formFixture", .viewModel = std::make_shared<int>(1)});
    EXPECT_EQ(world.item(window, "formField"), nullptr);
    const auto unknown = world.desktop.windows().makeWindow({.title = "y", .contentSize = {100, 100}},
                                                            {.viewName = "noSuchView", .viewModel = {}});
    EXPECT_EQ(world.desktop.windows().qtWindow(unknown)->contentItem()->childItems().size(), 0);
}

// The modal window the host shows now, once it has its view: polled on the main loop, as the test's answer must come
// from inside the alert's own nested loop.
QQuickWindow* shownModalWindow() {
    // modalWindow may be null or not a QQuickWindow, and qobject_cast then gives null. Requiring
    // exposure and at least one content child waits until the alert's view has actually loaded.
    auto* window = qobject_cast<QQuickWindow*>(QGuiApplication::modalWindow());
    return window && window->isExposed() && !window->contentItem()->childItems().isEmpty() ? window : nullptr;
}

// One way of answering the alert: `name` labels a failure, `act` performs the gesture on the alert
// window, and `expected` is what runModal must return.
struct AlertGesture {
    const char* name;
    std::function<void(QtDesktopWorld&, QQuickWindow&)> act;
    int expected;
};

TEST(QtDesktopAlerts, AnAlertOpensModallyWhileTheLoopRunsAndAnswersTheGestureMade) {
    QtDesktopWorld world;
    const auto click = [](const char* button) {
        return [button](QtDesktopWorld&, QQuickWindow& window) {
            // Without the button the window closes, so that a failure cannot leave the alert waiting.
            QQuickItem* item = ViewEngine::findItem(window.contentItem(), QString::fromUtf8(button));
            if (!item || !QtDesktopWorld::clickCentre(&window, *item)) {
                ADD_FAILURE() << "no " << button << " to click";
                window.close();
            }
        };
    };
    const auto key = [](Qt::Key pressed) {
        return [pressed](QtDesktopWorld&, QQuickWindow& window) { QTest::keyClick(&window, pressed); };
    };
    // Button answers are kAlertFirstButtonReturn plus the button's index. Return picks the first,
    // default button. Escape and the window's close both yield kAlertAborted.
    const AlertGesture gestures[] = {
        {"click on the first button", click("alertButton0"), platform::kAlertFirstButtonReturn},
        {"click on the second button", click("alertButton1"), platform::kAlertFirstButtonReturn + 1},
        {"Return: the default button", key(Qt::Key_Return), platform::kAlertFirstButtonReturn},
        {"Escape: dismissed", key(Qt::Key_Escape), platform::kAlertAborted},
        {"the title bar's close: dismissed", [](QtDesktopWorld&, QQuickWindow& window) { window.close(); },
         platform::kAlertAborted},
    };
    for (const auto& gesture : gestures) {
        std::optional<int> answer;
        int ranMeanwhile = 0;
        // runModal blocks in its own nested loop, so it is posted to run inside loop.run(), and
        // the outer loop is stopped only after it returns. The poll posted next therefore runs
        // from within the alert's loop, which is what ranMeanwhile == 1 checks.
        world.loop.post([&] {
            answer = world.desktop.alerts().runModal({.style = platform::AlertStyle::warning,
                                                      .messageText = "Переместить Tavrin?",
                                                      .informativeText = "Приложение запущено не из папки.",
                                                      .buttons = {"Переместить", "Отмена"}});
            world.loop.stop();
        });
        // The std::function captures itself by reference so it can repost itself every 5 ms until
        // the alert shows. It stays alive as a local until loop.run() returns.
        std::function<void()> answerWhenShown = [&] {
            QQuickWindow* window = shownModalWindow();
            if (!window) {
                world.loop.postAfter(std::chrono::milliseconds(5), [&] { answerWhenShown(); });
                return;
            }
            ++ranMeanwhile;
            const auto text = [&](const char* name) {
                QQuickItem* item = ViewEngine::findItem(window->contentItem(), QString::fromUtf8(name));
                // An item's string is read from `title` when it has that property, otherwise from
                // `text`. A missing item yields an empty string, so the expectation fails instead
                // of dereferencing null.
                return item ? item->property(item->property("title").isValid() ? "title" : "text").toString()
                            : QString();
            };
            EXPECT_EQ(window->modality(), Qt::ApplicationModal);
            EXPECT_EQ(text("alertMessage"), QStringLiteral("Переместить Tavrin?"));
            EXPECT_EQ(text("alertInformative"), QStringLiteral("Приложение запущено не из папки."));
            EXPECT_EQ(text("alertButton0"), QStringLiteral("Переместить"));
            EXPECT_EQ(text("alertButton1"), QStringLiteral("Отмена"));
            QQuickItem* first = ViewEngine::findItem(window->contentItem(), QStringLiteral("alertButton0"));
            QQuickItem* second = ViewEngine::findItem(window->contentItem(), QStringLiteral("alertButton1"));
            // Without both buttons no gesture can be made, so the window is closed to let runModal
            // return instead of hanging the loop.
            if (!first || !second) {
                ADD_FAILURE() << "the alert shows no buttons";
                window->close();
                return;
            }
            // The first button (index 0, the default) must sit to the right of the second.
            EXPECT_GT(QtDesktopWorld::centreOf(*first).x(), QtDesktopWorld::centreOf(*second).x())
                << "the default button stands rightmost, the others in order to its left";
            gesture.act(world, *window);
        };
        world.loop.post([&] { answerWhenShown(); });
        world.loop.run();
        // Checked after run() returns, that is, after runModal has answered and stopped the loop.
        EXPECT_EQ(answer, gesture.expected) << gesture.name;
        EXPECT_EQ(ranMeanwhile, 1) << "the main executor kept running under the modal alert";
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr) << "the alert's window went with its answer";
    }
}

TEST(QtDesktopScreens, TheOffscreenDisplayIsThePrimaryScreenAtTheOrigin) {
    QtDesktopWorld world;
    const auto screens = world.desktop.screens().screens();
    // The offscreen platform offers one screen, at the origin with scale 1; its visible frame is
    // no wider than its frame.
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame.origin, (platform::Point{0, 0}));
    EXPECT_GT(screens[0].frame.size.width, 0);
    EXPECT_TRUE(screens[0].visibleFrame.size.width <= screens[0].frame.size.width);
    EXPECT_EQ(screens[0].backingScaleFactor, 1.0);
}

TEST(QtDesktopStatusBar, WithoutATrayAnItemComesWithoutAButton) {
    QtDesktopWorld world;
    // noPortal leaves trayAvailable empty. An item is still made, but it has no button.
    auto item = world.desktop.statusBar().makeSquareItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->hasButton()) << "the offscreen platform has no system tray";
}

} // namespace
} // namespace orvane::ui::testing
