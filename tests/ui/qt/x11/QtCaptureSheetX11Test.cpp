#include "tests/support/BuildLocations.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "tests/ui/qt/settings/LocalMonitorsKeyboard.h"
#include "ui/qt/host/QtHost.h"
#include "ui/qt/settings/CustomHotkeyCaptureSheetAdapter.h"

#include <QGuiApplication>
#include <QQmlPropertyMap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <any>

namespace orvane::ui::testing {
namespace {

struct X11CaptureSheetModel {
    LocalMonitorsKeyboard* keyboard = nullptr;
    int cancels = 0;
    CustomHotkeyCaptureSheetAdapter* sheet = nullptr;
};

// On a private X display with openbox, the application's Qt host shows the capture sheet in a window of its own. Keys
// are pressed with xdotool through the X server, as a user's keyboard would: the sheet's key monitor takes them before
// the window, so Control-Q, the application's quit key, becomes the captured shortcut and quits nothing. Once the sheet
// has gone, the same key reaches the application's shortcut again.
TEST(QtCaptureSheetOnX11, ARealControlQIsCapturedNotPerformed) {
    auto started = testsupport::XvfbDisplay::start();
    if (!started)
        GTEST_SKIP() << started.error();
    auto display = std::move(*started);
    auto windowManager = testsupport::OpenboxWindowManager::start(*display);
    ASSERT_TRUE(windowManager) << windowManager.error();
    auto host = QtHost::start({.display = display->name()});
    ASSERT_NE(host, nullptr) << "Qt does not start on " << display->name();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    {
        QtDesktopWorld world;
        LocalMonitorsKeyboard keyboard(world.desktop.localKeyMonitors());
        auto model = std::make_shared<X11CaptureSheetModel>();
        model->keyboard = &keyboard;
        const auto file =
            std::string(testsupport::kSourceDirectory) + "/tests/ui/qt/fixtures/CaptureSheetQuitFixture.qml";
        world.desktop.views().registerView(
            "captureSheetQuitFixture", QUrl::fromLocalFile(QString::fromStdString(file)),
            [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                auto fixture = std::any_cast<std::shared_ptr<X11CaptureSheetModel>>(viewModel);
                auto map = std::make_unique<QQmlPropertyMap>();
                fixture->sheet = new CustomHotkeyCaptureSheetAdapter(
                    *fixture->keyboard, [fixture] { ++fixture->cancels; }, nullptr, map.get());
                map->insert("sheet", QVariant::fromValue<QObject*>(fixture->sheet));
                return map;
            });
        const auto window = world.desktop.windows().makeWindow(
            {.title = "Настройки", .contentSize = {400, 260}, .backgroundToken = "windowBackground"},
            {.viewName = "captureSheetQuitFixture", .viewModel = model});
        world.desktop.windows().makeKeyAndOrderFront(window);
        QQuickWindow* qt = world.desktop.windows().qtWindow(window);
        ASSERT_NE(qt, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
        ASSERT_NE(model->sheet, nullptr);
        ASSERT_TRUE(model->sheet->sheet().isMonitoring());
        QObject* quit = nullptr;
        for (QQuickItem* view : qt->contentItem()->childItems())
            if (!quit)
                quit = view->findChild<QObject*>(QStringLiteral("quitShortcut"));
        ASSERT_NE(quit, nullptr);
        QSignalSpy quits(quit, SIGNAL(activated()));

        const std::string id = std::to_string(qt->winId());
        ASSERT_TRUE(testsupport::runX11Peer(*display, "xdotool", {"windowactivate", "--sync", id}));
        ASSERT_TRUE(world.runUntil([&] { return QGuiApplication::focusWindow() == qt; }));

        ASSERT_TRUE(display->xdotool({"key", "ctrl+q"}));
        ASSERT_TRUE(world.runUntil([&] { return model->sheet->sheet().captured()->has_value(); }));
        const auto captured = **model->sheet->sheet().captured();
        EXPECT_EQ(captured.keyCode, 12u); // Q
        EXPECT_EQ(captured.carbonModifiers, 0x1000u);
        EXPECT_EQ(captured.keyLabel, "Q");
        EXPECT_EQ(model->sheet->keyCaps(), (QStringList{QStringLiteral("⌃"), QStringLiteral("Q")}));

        // Escape ends the capture (whatever else Control-Q would have done has happened by then: X delivers keys in
        // order); the keyboard is the application's again.
        ASSERT_TRUE(display->xdotool({"key", "Escape"}));
        ASSERT_TRUE(world.runUntil([&] { return model->cancels == 1; }));
        EXPECT_EQ(quits.count(), 0) << "Control-Q was performed";
        EXPECT_FALSE(model->sheet->sheet().isMonitoring());
        ASSERT_TRUE(display->xdotool({"key", "ctrl+q"}));
        EXPECT_TRUE(world.runUntil([&] { return quits.count() == 1; })) << "the shortcut never answers";
        world.desktop.windows().close(window);
    }
    host.reset();
}

} // namespace
} // namespace orvane::ui::testing
