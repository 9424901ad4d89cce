// The HUD's panel on a private X display with a window manager (openbox) and no compositing manager: its window takes
// the shape of what it draws, so clicks around what it draws reach the window below it, and it follows a compositing
// manager we did not write (xcompmgr) that starts and stops. The shapes are read from the X server.
#include "concurrency/VirtualTime.h"
#include "orvane/hud/DictationStatusHUDController.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/hud/HudTestDoubles.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/X11ScreenInspector.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "tests/ui/qt/x11/QtHostOnX11Display.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvane::ui::testing {
namespace {

using P = DictationProgressPhase;
using testsupport::ScreenRect;
using testsupport::X11ScreenInspector;

class QtHudPanelOnX11 : public QtHostOnX11Display {
protected:
    void SetUp() override {
        startHostOnDisplay();
        if (!hostStarted())
            return;
        auto connected = X11ScreenInspector::connect(*display);
        ASSERT_TRUE(connected) << connected.error();
        inspector = std::move(*connected);
        world.emplace();
        preferences = std::make_shared<HUDPreferences>(defaults, logger("app"));
        controller = DictationStatusHUDController::make(
            {world->loop, session, preferences, defaults, panel(), world->desktop.screens(), sim.workspace(),
             world->desktop.application(), logger("state"), logger("ManualPasteToast"),
             AppAuthenticationExperience::emailRegistration});
        world->loop.post([this] { controller->installSurface(); });
        ASSERT_TRUE(world->runUntil([&] { return panel().contentView() != nullptr && panel().isVisible(); }));
        window = static_cast<std::uint32_t>(panel().window().winId());
    }
    void TearDown() override {
        compositor.reset();
        controller.reset();
        world.reset();
        host.reset();
    }
    platform::Logger logger(std::string category) {
        return platform::Logger(world->log, "com.varnel.dictation", std::move(category));
    }
    QtHudPanel& panel() { return world->desktop.hudPanel(); }

    // The toast that stays until it is dismissed: it takes clicks.
    void showToast() {
        world->loop.post([this] {
            session->state().manualPasteReason = ManualPasteReason::dispatchedUnverified;
            session->state().manualPastePersistent = true;
            session->state().progressPhase = P::manualPaste;
        });
    }
    void showReadyBar() {
        world->loop.post([this] { session->state().progressPhase = P::idle; });
    }

    std::optional<QRegion> serverShape(X11ScreenInspector::ShapeKind kind) {
        const auto rectangles = inspector->shape(window, kind);
        if (!rectangles)
            return std::nullopt;
        QRegion region;
        for (const ScreenRect& rect : *rectangles)
            region += QRect(rect.x, rect.y, rect.width, rect.height);
        return region;
    }
    // Waits until the server has the window's bounding shape and its input shape as given (none: not shaped, the whole
    // window).
    ::testing::AssertionResult shapedAtLast(const std::function<std::optional<QRegion>()>& bounding,
                                            const std::function<QRegion()>& input) {
        std::optional<QRegion> expectedBounding;
        QRegion expectedInput;
        const bool met = world->runUntil([&] {
            expectedBounding = bounding();
            expectedInput = input();
            const auto shaped = inspector->hasBoundingShape(window);
            if (!shaped || *shaped != expectedBounding.has_value())
                return false;
            if (expectedBounding && serverShape(X11ScreenInspector::ShapeKind::bounding) != *expectedBounding)
                return false;
            return serverShape(X11ScreenInspector::ShapeKind::input) == expectedInput;
        });
        if (met)
            return ::testing::AssertionSuccess();
        const auto describe = [](const std::optional<QRegion>& region) {
            if (!region)
                return std::string("none");
            const QRect box = region->boundingRect();
            return std::to_string(region->rectCount()) + " rectangles within " + std::to_string(box.x()) + "," +
                   std::to_string(box.y()) + " " + std::to_string(box.width()) + "x" + std::to_string(box.height());
        };
        return ::testing::AssertionFailure()
               << "bounding shape " << describe(serverShape(X11ScreenInspector::ShapeKind::bounding)) << " (shaped "
               << inspector->hasBoundingShape(window).value_or(false) << "), expected "
               << (expectedBounding ? describe(expectedBounding) : std::string("unshaped")) << "; input shape "
               << describe(serverShape(X11ScreenInspector::ShapeKind::input)) << ", expected "
               << describe(expectedInput);
    }
    QRegion wholeWindow() {
        const auto place = inspector->placeOnScreen(window);
        return place ? QRegion(0, 0, place->width, place->height) : QRegion();
    }
    // Clicks the display's pixel `at` through the X server; whether xdotool could.
    [[nodiscard]] bool click(QPoint at) {
        return testsupport::runX11Peer(
                   *display, "xdotool",
                   {"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"})
            .has_value();
    }

    std::unique_ptr<X11ScreenInspector> inspector;
    std::optional<QtDesktopWorld> world;
    concurrency::VirtualTime unusedTime; // the simulated desktop's workspace only: wake notices never come
    platform::sim::SimDesktop sim{unusedTime};
    std::shared_ptr<testsupport::HudTestSession> session = std::make_shared<testsupport::HudTestSession>();
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("channel");
    std::shared_ptr<HUDPreferences> preferences;
    std::shared_ptr<DictationStatusHUDController> controller;
    std::uint32_t window = 0;
    std::unique_ptr<testsupport::X11PeerProcess> compositor;
};

// The toast takes clicks where it draws, and a click just outside its rounded corner, inside the panel's window, goes
// to the window below; the ready bar takes none, a click on it goes below too.
TEST_F(QtHudPanelOnX11, ClicksAroundWhatItDrawsReachTheWindowBelowAndClicksOnTheToastReachTheHud) {
    int hudPresses = 0;
    const auto monitor = panel().addLocalMouseDownMonitor([&](const platform::HudMouseDown& press) {
        hudPresses += press.inPanel ? 1 : 0;
        return platform::MouseDownDisposition::passOn;
    });
    showToast();
    ASSERT_TRUE(world->runUntil([&] { return panel().frame().size.width == 300 && !panel().ignoresMouseEvents(); }));
    ASSERT_TRUE(shapedAtLast([&] { return panel().drawnRegion(); }, [&] { return panel().drawnRegion(); }));
    const auto place = inspector->placeOnScreen(window);
    ASSERT_TRUE(place);
    ASSERT_TRUE(inspector->screen().contains(place->x, place->y)) << "the toast's corner is on the screen";
    inspector->showColourBelow(window, *place, 0x20c060);

    ASSERT_TRUE(click(QPoint(place->x, place->y)));
    EXPECT_TRUE(world->runUntil([&] { return inspector->pressesReceived() == 1; })) << "the window below got no click";
    ASSERT_TRUE(click(QPoint(place->x + place->width / 2, place->y + place->height / 3)));
    EXPECT_TRUE(world->runUntil([&] { return hudPresses == 1; })) << "the toast got no click";
    EXPECT_EQ(inspector->pressesReceived(), 1);

    showReadyBar();
    ASSERT_TRUE(shapedAtLast([&] { return panel().drawnRegion(); }, [] { return QRegion(); }));
    const auto bar = inspector->placeOnScreen(window);
    ASSERT_TRUE(bar);
    const QRect drawn = panel().drawnRegion().boundingRect().translated(bar->x, bar->y);
    ASSERT_FALSE(drawn.isEmpty());
    inspector->showColourBelow(window, *bar, 0x20c060);
    ASSERT_TRUE(click(drawn.center()));
    EXPECT_TRUE(world->runUntil([&] { return inspector->pressesReceived() == 2; })) << "the bar took the click";
    EXPECT_EQ(hudPresses, 1);
}

// A compositing manager blends the see-through pixels itself: while it runs the window is unshaped, the whole toast's
// window taking clicks and the ready bar's none, as Qt made them; once it stops, the shapes come back.
TEST_F(QtHudPanelOnX11, ItFollowsACompositingManagerThatStartsAndStops) {
    showToast();
    ASSERT_TRUE(shapedAtLast([&] { return panel().drawnRegion(); }, [&] { return panel().drawnRegion(); }));

    auto started = testsupport::X11PeerProcess::start(*display, "xcompmgr", {});
    ASSERT_TRUE(started) << started.error();
    compositor = std::move(*started);
    EXPECT_TRUE(shapedAtLast([] { return std::nullopt; }, [&] { return wholeWindow(); })) << compositor->errors();
    showReadyBar();
    EXPECT_TRUE(shapedAtLast([] { return std::nullopt; }, [] { return QRegion(); }));

    compositor->stop();
    EXPECT_TRUE(shapedAtLast([&] { return panel().drawnRegion(); }, [] { return QRegion(); }));
    showToast();
    EXPECT_TRUE(shapedAtLast([&] { return panel().drawnRegion(); }, [&] { return panel().drawnRegion(); }));
}

} // namespace
} // namespace orvane::ui::testing
