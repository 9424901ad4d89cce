#include "concurrency/VirtualTime.h"
#include "orvane/hud/DictationStatusHUDController.h"
#include "orvane/hud/HUDContainerModel.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/hud/HudTestDoubles.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "ui/qt/hud/HudDrawnRegion.h"
#include "ui/qt/hud/HudRecordingLayerItem.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::ui::testing {
namespace {

using P = DictationProgressPhase;

// The HUD controller on the Qt host: its panel is the Qt panel, its screens Qt's, its clock the Qt loop's; the
// session is scripted.
class QtHudTest : public ::testing::Test {
protected:
    QtHudTest() {
        preferences = std::make_shared<HUDPreferences>(defaults, logger("app"));
        preferences->setShowReadyBar(false);
        controller = DictationStatusHUDController::make(
            {world.loop, session, preferences, defaults, world.desktop.hudPanel(), world.desktop.screens(),
             sim.workspace(), world.desktop.application(), logger("state"), logger("ManualPasteToast"),
             AppAuthenticationExperience::emailRegistration});
    }
    platform::Logger logger(std::string category) {
        return platform::Logger(world.log, "com.varnel.dictation", category);
    }
    QtHudPanel& panel() { return world.desktop.hudPanel(); }
    QQuickItem* item(const char* name) {
        return ViewEngine::findItem(panel().window().contentItem(), QString::fromUtf8(name));
    }
    bool shows(const char* name) {
        QQuickItem* found = item(name);
        if (!found || !found->isVisible())
            return false;
        for (QQuickItem* up = found; up; up = up->parentItem())
            if (up->opacity() <= 0)
                return false;
        return true;
    }
    void setPhase(P phase) {
        world.loop.post([this, phase] { session->state().progressPhase = phase; });
    }
    QRegion drawnRegion() { return panel().drawnRegion(); }
    // Waits until the panel draws `expected`; whether it did.
    ::testing::AssertionResult drawsAtLast(const QRegion& expected) {
        if (world.runUntil([&] { return drawnRegion() == expected; }))
            return ::testing::AssertionSuccess();
        const QRect drawn = drawnRegion().boundingRect();
        return ::testing::AssertionFailure()
               << "draws " << drawnRegion().rectCount() << " rectangles within " << drawn.x() << "," << drawn.y() << " "
               << drawn.width() << "x" << drawn.height();
    }

    QtDesktopWorld world;
    concurrency::VirtualTime unusedTime; // the simulated desktop's workspace only: wake notices never come
    platform::sim::SimDesktop sim{unusedTime};
    std::shared_ptr<testsupport::HudTestSession> session = std::make_shared<testsupport::HudTestSession>();
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("channel");
    std::shared_ptr<HUDPreferences> preferences;
    std::shared_ptr<DictationStatusHUDController> controller;
};

TEST_F(QtHudTest, TheHudShowsFollowsTheSessionsPhasesAndHides) {
    world.loop.post([this] { controller->installSurface(); });
    ASSERT_TRUE(world.runUntil([&] { return panel().contentView() != nullptr; }));
    EXPECT_EQ(panel().contentView()->objectName(), QStringLiteral("hudContainer"));

    setPhase(P::recording);
    ASSERT_TRUE(world.runUntil([&] { return panel().isVisible() && shows("hudRecordingLayer"); }));
    EXPECT_FALSE(shows("hudRootView"));
    EXPECT_TRUE(panel().window().flags().testFlag(Qt::WindowDoesNotAcceptFocus)) << "showing it never activates";
    session->levels.emit(0.4f);

    setPhase(P::uploading);
    ASSERT_TRUE(world.runUntil([&] { return shows("hudProcessingPill"); })) << "after the 0.18 s debounce";
    EXPECT_FALSE(shows("hudRecordingLayer"));
    EXPECT_FALSE(shows("hudErrorPill"));

    world.loop.post([this] {
        session->state().lastErrorKind = DictationErrorKind::captureDiskUnavailable;
        session->state().progressPhase = P::error;
    });
    ASSERT_TRUE(world.runUntil([&] { return shows("hudErrorPill"); }));
    EXPECT_FALSE(shows("hudProcessingPill"));
    EXPECT_EQ(item("hudErrorTitle")->property("text").toString(),
              QString::fromStdString(controller->model().errorTitle.get()));

    // Without the ready bar, idle is the hidden phase: the panel stays in front, empty and click-through.
    setPhase(P::idle);
    ASSERT_TRUE(world.runUntil([&] { return !shows("hudRecordingLayer") && !shows("hudRootView"); }));
    EXPECT_TRUE(panel().ignoresMouseEvents());
}

// The panel stays on screen with the ready bar between dictations: at idle it holds the recording look alone, and the
// views after recording (their pills and texts) exist only while one of their phases shows, made anew each time with
// what the model says then.
TEST_F(QtHudTest, TheViewsAfterRecordingExistOnlyWhileTheyShow) {
    world.loop.post([this] {
        preferences->setShowReadyBar(true);
        controller->installSurface();
    });
    ASSERT_TRUE(world.runUntil([&] { return panel().contentView() != nullptr && shows("hudRecordingLayer"); }))
        << "the ready bar";
    EXPECT_EQ(item("hudRootView"), nullptr);
    EXPECT_EQ(item("hudSlowNoticeText"), nullptr);

    setPhase(P::uploading);
    ASSERT_TRUE(world.runUntil([&] { return shows("hudProcessingPill"); }));

    setPhase(P::idle);
    ASSERT_TRUE(world.runUntil([&] { return shows("hudRecordingLayer"); }));
    EXPECT_EQ(item("hudRootView"), nullptr) << "let go at idle";

    world.loop.post([this] {
        session->state().lastErrorKind = DictationErrorKind::captureDiskUnavailable;
        session->state().progressPhase = P::error;
    });
    ASSERT_TRUE(world.runUntil([&] { return shows("hudErrorPill"); }));
    EXPECT_EQ(item("hudErrorTitle")->property("text").toString(),
              QString::fromStdString(controller->model().errorTitle.get()));
}

// The press shows a pill that was drawn while the HUD was hidden: the first recording frame copies it, as every
// later frame does, instead of drawing it first.
TEST_F(QtHudTest, ThePillIsDrawnWhileTheHudIsHiddenNotAtThePress) {
    world.loop.post([this] { controller->installSurface(); });
    ASSERT_TRUE(world.runUntil([&] { return panel().contentView() != nullptr; }));
    auto* layer = qobject_cast<HudRecordingLayerItem*>(item("hudRecordingLayer"));
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(world.runUntil([&] { return layer->pillImagesDrawn() > 0; })) << "drawn while hidden";
    EXPECT_FALSE(shows("hudRecordingLayer"));
    const int drawnBeforeThePress = layer->pillImagesDrawn();

    setPhase(P::recording);
    ASSERT_TRUE(world.runUntil([&] { return shows("hudRecordingLayer") && layer->framesPainted() > 0; }));
    EXPECT_EQ(layer->pillImagesDrawn(), drawnBeforeThePress) << "the first frame copies the pill";
}

// The item draws on its timer only while something it draws moves: with the dot, its pulse; with waves only, the dot's
// endless pulse is not drawn, so a silent recording draws once and stops, until a loud level sets the bars moving.
TEST_F(QtHudTest, TheRecordingLayerDrawsOnItsTimerOnlyWhileWhatItDrawsMoves) {
    world.loop.post([this] { controller->installSurface(); });
    ASSERT_TRUE(world.runUntil([&] { return panel().contentView() != nullptr; }));
    auto* layer = qobject_cast<HudRecordingLayerItem*>(item("hudRecordingLayer"));
    ASSERT_NE(layer, nullptr);
    const HUDRecordingLayerModel& model = controller->container()->recordingLayer();
    for (const auto style : {HUDListeningStyle::dotAndWaves, HUDListeningStyle::wavesOnly}) {
        SCOPED_TRACE(style == HUDListeningStyle::wavesOnly ? "waves only" : "dot and waves");
        world.loop.post([this, style] { preferences->setListeningStyle(style); });
        const int painted = layer->framesPainted();
        setPhase(P::recording);
        ASSERT_TRUE(world.runUntil([&] { return shows("hudRecordingLayer") && layer->framesPainted() > painted; }));
        ASSERT_EQ(model.currentStyle(), style);
        if (style == HUDListeningStyle::dotAndWaves) {
            EXPECT_TRUE(world.runUntil([&] { return layer->drawsOnTimer(); })) << "the dot pulses";
        } else {
            EXPECT_TRUE(world.runUntil([&] { return !layer->drawsOnTimer(); })) << "nothing drawn moves";
            world.loop.post([this] { session->levels.emit(0.4f); });
            EXPECT_TRUE(world.runUntil([&] { return model.isOscillating() && layer->drawsOnTimer(); }))
                << "the bars oscillate";
        }
        setPhase(P::idle);
        ASSERT_TRUE(world.runUntil([&] { return !shows("hudRecordingLayer"); }));
    }
}

// While recording, only the pill's own area is drawn again on every frame: the recording layer sits over the pill, not
// over the whole panel, and the pill still comes out whole, with nothing drawn around it.
TEST_F(QtHudTest, TheRecordingLayerCoversThePillAloneAndDrawsItWhole) {
    world.loop.post([this] { controller->installSurface(); });
    ASSERT_TRUE(world.runUntil([&] { return panel().contentView() != nullptr; }));
    setPhase(P::recording);
    ASSERT_TRUE(world.runUntil([&] { return panel().isVisible() && shows("hudRecordingLayer"); }));
    const HUDRecordingLayerModel& model = controller->container()->recordingLayer();
    ASSERT_TRUE(world.runUntil([&] { return model.backgroundLayer().animations.empty(); })) << "the morph ends";

    QQuickItem* container = item("hudContainer");
    QQuickItem* layer = item("hudRecordingLayer");
    ASSERT_NE(container, nullptr);
    ASSERT_NE(layer, nullptr);
    // The pill as the model lays it out (y grows upwards there), in the window's coordinates.
    const platform::Rect frame = model.backgroundLayer().frame();
    const QRectF pill =
        container->mapRectToScene(QRectF(frame.origin.x, container->height() - (frame.origin.y + frame.size.height),
                                         frame.size.width, frame.size.height));
    ASSERT_TRUE(world.runUntil([&] { return layer->mapRectToScene(layer->boundingRect()).contains(pill); }));
    const QRectF covered = layer->mapRectToScene(layer->boundingRect());
    EXPECT_LT(covered.width() * covered.height(), container->width() * container->height() / 4) << "not the panel";

    const QImage image = panel().window().grabWindow();
    const auto at = [&](QPointF point) { return image.pixelColor((point * image.devicePixelRatio()).toPoint()); };
    const QColor empty = at(container->mapToScene(QPointF(container->width() - 2, 2))); // the panel's far corner
    // The pill's light border in its outermost pixels, top, bottom and sides: the whole outline is there.
    for (const QPointF edge : {QPointF(pill.center().x(), pill.top()), QPointF(pill.center().x(), pill.bottom() - 1),
                               QPointF(pill.left(), pill.center().y()), QPointF(pill.right() - 1, pill.center().y())}) {
        EXPECT_GT(at(edge).lightness(), empty.lightness() + 60) << "border at " << edge.x() << "," << edge.y();
    }
    for (const QPointF outside : {pill.topLeft() - QPointF(4, 4), pill.bottomRight() + QPointF(4, 4)}) {
        EXPECT_EQ(at(outside), empty) << "nothing drawn at " << outside.x() << "," << outside.y();
    }
}

// What the HUD draws, as its window's shape follows it without a compositing manager: the ready bar at rest (34 by 6,
// its bottom 26 points above the 140-point panel's), the pill while recording (58 by 28 with waves only, on the same
// bottom line), their rounded ends, and nothing while hidden. The recording content inside the pill adds nothing.
TEST_F(QtHudTest, ItDrawsTheReadyBarAtRestThePillWhileRecordingAndNothingWhileHidden) {
    world.loop.post([this] {
        preferences->setShowReadyBar(true);
        controller->installSurface();
    });
    ASSERT_TRUE(world.runUntil([&] { return panel().contentView() != nullptr && panel().isVisible(); }));
    ASSERT_EQ(panel().frame().size, (platform::Size{520, 140}));
    const auto drawn = [](QRectF rect, qreal radius) {
        return hudDrawnRegion(std::vector<HudDrawnShape>{{rect, radius}}, 1);
    };
    EXPECT_TRUE(drawsAtLast(drawn(QRectF(243, 108, 34, 6), 3))) << "the ready bar";

    setPhase(P::recording);
    EXPECT_TRUE(drawsAtLast(drawn(QRectF(231, 86, 58, 28), 14))) << "the pill, once it has grown out of the bar";
    world.loop.post([this] { session->levels.emit(0.4f); });
    ASSERT_TRUE(world.runUntil([&] { return controller->container()->recordingLayer().isOscillating(); }));
    EXPECT_EQ(drawnRegion(), drawn(QRectF(231, 86, 58, 28), 14)) << "the moving bars stay inside the pill";

    world.loop.post([this] {
        preferences->setShowReadyBar(false);
        session->state().progressPhase = P::idle;
    });
    EXPECT_TRUE(drawsAtLast(QRegion())) << "hidden";
}

// The pills after recording and the toast: each drawn alone, with its rounded corners, where the panel shows it.
TEST_F(QtHudTest, ItDrawsTheErrorPillAndTheToastWithTheirRoundedCornersAlone) {
    world.loop.post([this] { controller->installSurface(); });
    ASSERT_TRUE(world.runUntil([&] { return panel().contentView() != nullptr; }));
    world.loop.post([this] {
        session->state().lastErrorKind = DictationErrorKind::captureDiskUnavailable;
        session->state().progressPhase = P::error;
    });
    ASSERT_TRUE(world.runUntil([&] { return shows("hudErrorPill") && panel().frame().size.width == 480; }));
    QQuickItem* pill = item("hudErrorPill");
    const QRectF pillRect = pill->mapRectToScene(pill->boundingRect());
    EXPECT_EQ(pillRect.height(), 34);
    EXPECT_EQ(pillRect.bottom(), 64 - 23) << "on the processing pill's centre line";
    EXPECT_TRUE(drawsAtLast(hudDrawnRegion(std::vector<HudDrawnShape>{{pillRect, 17}}, 1)))
        << "the capsule, its icon and texts inside it";

    world.loop.post([this] {
        session->state().manualPasteReason = ManualPasteReason::dispatchedUnverified;
        session->state().progressPhase = P::manualPaste;
    });
    ASSERT_TRUE(
        world.runUntil([&] { return item("manualPasteToast") != nullptr && panel().frame().size.width == 300; }));
    // The card takes its texts' height, the panel that in whole points; its copy row's highlight is square, and the
    // panel's rounded corners clip it.
    QQuickItem* toast = item("manualPasteToast");
    const QRectF card = toast->mapRectToScene(toast->boundingRect());
    EXPECT_EQ(card.width(), 300);
    const QRectF whole(0, 0, 300, panel().frame().size.height);
    EXPECT_TRUE(drawsAtLast(hudDrawnRegion(std::vector<HudDrawnShape>{{card, 14}}, 1) &
                            hudDrawnRegion(std::vector<HudDrawnShape>{{whole, 14}}, 1)))
        << "the toast's card, filling the panel but for its rounded corners";
    for (const QPoint corner : {QPoint(0, 0), QPoint(299, 0), QPoint(0, static_cast<int>(whole.height()) - 1),
                                QPoint(299, static_cast<int>(whole.height()) - 1)})
        EXPECT_FALSE(drawnRegion().contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(drawnRegion().contains(QRect(0, 20, 300, 60)));
}

} // namespace
} // namespace orvane::ui::testing
