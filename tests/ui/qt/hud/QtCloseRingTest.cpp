// The toast's close ring on Qt's offscreen platform: drawn at the size the model gives it, and taking the pointer on
// its circle only (a press in the corner of its square, outside the circle, is not a close).
#include "orvane/hud/ManualPasteToastModel.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "ui/qt/snapshots/ToastComponentsSampleAdapter.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

TEST(QtCloseRing, ItTakesItsSizeFromTheModelAndClicksOnItsCircleOnly) {
    QtDesktopWorld world;
    ToastComponentsSampleAdapter model(
        CloseWithProgressButton{.progress = 0.5,
                                .hovered = false,
                                .onTap = nullptr,
                                .buttonSize = ManualPasteToastModel::kCloseRingSize,
                                .ringLineWidth = ManualPasteToastModel::kCloseRingLineWidth},
        platform::Logger(world.log, "com.varnel.dictation", "ManualPasteToast"));
    auto ring = world.desktop.views().createItem(ViewEngine::moduleFile(QStringLiteral("hud/CloseRing.qml")), &model);
    ASSERT_TRUE(ring) << ring.error();
    QQuickWindow window;
    window.resize(60, 60);
    (*ring)->setParentItem(window.contentItem());
    (*ring)->setPosition({10, 10});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ((*ring)->width(), ManualPasteToastModel::kCloseRingSize);
    EXPECT_EQ((*ring)->height(), ManualPasteToastModel::kCloseRingSize);

    struct Press {
        const char* where;
        QPoint point; // in the window; the ring's square spans 10…32
        int closes;   // the close taps counted after it
    };
    const Press presses[] = {
        {"the top-left corner of the square, outside the circle", {11, 11}, 0},
        {"the bottom-right corner of the square", {31, 31}, 0},
        {"the centre", {21, 21}, 1},
        {"the circle's edge at 12 o'clock", {21, 11}, 2},
        {"beside the ring", {40, 21}, 2},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.where);
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, press.point);
        EXPECT_EQ(model.closeTaps(), press.closes);
    }
}

} // namespace
} // namespace orvane::ui::testing
