#include "tests/support/BuildLocations.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "tests/ui/qt/settings/LocalMonitorsKeyboard.h"
#include "tests/ui/qt/x11/QtHostOnX11Display.h"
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
// are pressed with xdotool through the X server, as a user's keyboard would; the sheet's key monitor takes them before
// the window.
class QtCaptureSheetOnX11 : public QtHostOnX11Display {
protected:
    void SetUp() override {
        startHostOnDisplay();
        if (!hostStarted())
            return;
        world.emplace();
        keyboard.emplace(world->desktop.localKeyMonitors());
        model->keyboard = &*keyboard;
        const auto file =
            std::string(testsupport::kSourceDirectory) + "/tests/ui/qt/fixtures/CaptureSheetQuitFixture.qml";
        world->desktop.views().registerView(
            "captureSheetQuitFixture", QUrl::fromLocalFile(QString::fromStdString(file)),
            [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                auto fixture = std::any_cast<std::shared_ptr<X11CaptureSheetModel>>(viewModel);
                auto map = std::make_unique<QQmlPropertyMap>();
                fixture->sheet = new CustomHotkeyCaptureSheetAdapter(
                    *fixture->keyboard, [fixture] { ++fixture->cancels; }, nullptr, map.get());
                map->insert("sheet", QVariant::fromValue<QObject*>(fixture->sheet));
                return map;
            });
        window = world->desktop.windows().makeWindow(
            {.title = "Настройки", .contentSize = {400, 260}, .backgroundToken = "windowBackground"},
            {.viewName = "captureSheetQuitFixture", .viewModel = model});
        world->desktop.windows().makeKeyAndOrderFront(window);
        qt = world->desktop.windows().qtWindow(window);
        ASSERT_NE(qt, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
        ASSERT_NE(model->sheet, nullptr);
        ASSERT_TRUE(model->sheet->sheet().isMonitoring());
        const std::string id = std::to_string(qt->winId());
        ASSERT_TRUE(testsupport::runX11Peer(*display, "xdotool", {"windowactivate", "--sync", id}));
        ASSERT_TRUE(world->runUntil([&] { return QGuiApplication::focusWindow() == qt; }));
    }
    void TearDown() override {
        if (world && window.value != 0)
            world->desktop.windows().close(window);
        keyboard.reset();
        world.reset();
        host.reset();
    }

    // Types `keys` with xdotool and waits for the sheet to capture a shortcut other than the one it held before.
    std::optional<CustomHotkeyStore::Captured> capture(const std::string& keys) {
        const auto before = model->sheet->sheet().captured()->value_or(CustomHotkeyStore::Captured{});
        if (!display->xdotool({"key", keys}))
            return std::nullopt;
        if (!world->runUntil([&] {
                const auto& now = *model->sheet->sheet().captured();
                return now.has_value() && !(*now == before);
            }))
            return std::nullopt;
        return **model->sheet->sheet().captured();
    }

    std::optional<QtDesktopWorld> world;
    std::optional<LocalMonitorsKeyboard> keyboard;
    std::shared_ptr<X11CaptureSheetModel> model = std::make_shared<X11CaptureSheetModel>();
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
};

// Control-Q, the application's quit key, becomes the captured shortcut and quits nothing. Once the sheet has gone, the
// same key reaches the application's shortcut again.
TEST_F(QtCaptureSheetOnX11, ARealControlQIsCapturedNotPerformed) {
    QObject* quit = nullptr;
    for (QQuickItem* view : qt->contentItem()->childItems())
        if (!quit)
            quit = view->findChild<QObject*>(QStringLiteral("quitShortcut"));
    ASSERT_NE(quit, nullptr);
    QSignalSpy quits(quit, SIGNAL(activated()));

    const auto captured = capture("ctrl+q");
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->keyCode, 12u); // Q
    EXPECT_EQ(captured->carbonModifiers, 0x1000u);
    EXPECT_EQ(captured->keyLabel, "Q");
    EXPECT_EQ(model->sheet->keyCaps(), (QStringList{QStringLiteral("⌃"), QStringLiteral("Q")}));

    // Escape ends the capture (whatever else Control-Q would have done has happened by then: X delivers keys in
    // order); the keyboard is the application's again.
    ASSERT_TRUE(display->xdotool({"key", "Escape"}));
    ASSERT_TRUE(world->runUntil([&] { return model->cancels == 1; }));
    EXPECT_EQ(quits.count(), 0) << "Control-Q was performed";
    EXPECT_FALSE(model->sheet->sheet().isMonitoring());
    ASSERT_TRUE(display->xdotool({"key", "ctrl+q"}));
    EXPECT_TRUE(world->runUntil([&] { return quits.count() == 1; })) << "the shortcut never answers";
}

// Keys as the X server's layout types them. Control stays Control on the clipboard keys (Command is the Super key).
// Once the sheet has gone, a monitor of the application hears every key: a function key past F12 as that key (whatever
// launcher symbol the layout puts on it), and a letter of a Cyrillic layout as the key it lies on, typing its own
// letter (which the sheet, as the design has it, would not take: it is no Latin character).
TEST_F(QtCaptureSheetOnX11, KeysReachTheMonitorsAsTheLayoutTypesThemWithControlAsControl) {
    struct Case {
        const char* keys;
        std::uint16_t keyCode;
        std::uint32_t carbonModifiers;
        const char* label;
    };
    const Case captures[] = {
        {"ctrl+c", 8, 0x1000, "C"},  {"ctrl+v", 9, 0x1000, "V"},          {"ctrl+a", 0, 0x1000, "A"},
        {"super+v", 9, 0x0100, "V"}, {"ctrl+shift+F5", 96, 0x1200, "F5"},
    };
    for (const Case& c : captures) {
        SCOPED_TRACE(c.keys);
        const auto captured = capture(c.keys);
        ASSERT_TRUE(captured) << "the sheet captured nothing";
        EXPECT_EQ(captured->keyCode, c.keyCode);
        EXPECT_EQ(captured->carbonModifiers, c.carbonModifiers);
        EXPECT_EQ(captured->keyLabel, c.label);
    }
    ASSERT_TRUE(display->xdotool({"key", "Escape"}));
    ASSERT_TRUE(world->runUntil([&] { return model->cancels == 1; }));

    std::vector<platform::KeyEvent> heard;
    auto listening = keyboard->addLocalMonitor(platform::key_event_mask::keyDown, [&](const platform::KeyEvent& key) {
        heard.push_back(key);
        return std::optional<platform::KeyEvent>(key);
    });
    ASSERT_TRUE(listening);
    const auto press = [&](const std::string& keys) -> std::optional<platform::KeyEvent> {
        heard.clear();
        if (!display->xdotool({"key", keys}) || !world->runUntil([&] { return !heard.empty(); }))
            return std::nullopt;
        return heard.front();
    };
    namespace flag = platform::modifier_flag;
    // The X server's keyboard description types XF86Tools on a PC keyboard's F13 key, XF86Launch6 on its F15 key.
    const auto f13 = press("XF86Tools");
    ASSERT_TRUE(f13) << "F13 never reached the monitors";
    EXPECT_EQ(f13->keyCode, 0x69);
    const auto f15 = press("shift+XF86Launch6");
    ASSERT_TRUE(f15) << "F15 never reached the monitors";
    EXPECT_EQ(f15->keyCode, 0x71);
    EXPECT_EQ(f15->modifierFlags & flag::shift, flag::shift);

    // The Russian layout first, the Latin one second: "й" lies on the Q key.
    ASSERT_TRUE(testsupport::runX11Peer(*display, "setxkbmap", {"-layout", "ru,us"}));
    const auto cyrillic = press("ctrl+Cyrillic_shorti");
    ASSERT_TRUE(cyrillic) << "a Cyrillic letter never reached the monitors";
    EXPECT_EQ(cyrillic->keyCode, 12); // Q
    EXPECT_EQ(cyrillic->modifierFlags & (flag::control | flag::command), flag::control);
    EXPECT_EQ(cyrillic->charactersIgnoringModifiers, "") << "it types no Latin letter";
}

} // namespace
} // namespace orvane::ui::testing
