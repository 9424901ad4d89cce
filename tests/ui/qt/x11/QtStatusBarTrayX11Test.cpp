// The status item on a private X display with a system tray we did not write (trayer, which embeds its icons' windows
// by the freedesktop tray protocol): the tray holds the item's icon, a click on it through the X server opens the menu
// as a popup, and the pointer chooses in it. What is on the display is what xdotool and xwininfo read from the server.
#include "tests/support/X11DesktopPeers.h"
#include "tests/ui/qt/host/MenuPopupTesting.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "tests/ui/qt/x11/QtHostOnX11Display.h"
#include "ui/qt/host/QtHost.h"
#include "ui/qt/host/QtMenuPopup.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <xcb/xcb.h>

namespace orvane::ui::testing {
namespace {

class CountingTarget final : public platform::MenuItemTarget {
public:
    bool validateMenuItem(const platform::MenuItem&) override { return true; }
    void performAction(std::string_view action, const platform::MenuItem&) override { performed.emplace_back(action); }
    std::vector<std::string> performed;
};

class QtStatusBarOnX11Tray : public QtHostOnX11Display {
protected:
    // Where on the icon the tests click, from its top left corner.
    static constexpr int kClickOffset = 4;

    void SetUp() override {
        startHostOnDisplay();
        if (!hostStarted())
            return;
        world.emplace();
    }
    void TearDown() override {
        item.reset();
        world.reset();
        host.reset();
    }

    void startTray(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--SetDockType", "true"});
        auto startedTray = testsupport::X11PeerProcess::start(*display, "trayer", options);
        ASSERT_TRUE(startedTray) << startedTray.error();
        tray = std::move(*startedTray);
        ASSERT_TRUE(world->runUntil([&] {
            return !run("xdotool", {"search", "--class", "^trayer$"}).empty();
        })) << tray->errors();
    }
    std::string run(const std::string& program, const std::vector<std::string>& arguments) {
        return testsupport::runX11Peer(*display, program, arguments).value_or("");
    }
    // Whether the tray's window tree holds the icon's window, and the icon shows there at its size, where a click at
    // kClickOffset lands on it. The tray reparents the window first and maps and sizes it after (trayer in its next
    // layout pass, later still on a busy machine): a click in between reaches the panel, not the icon.
    bool trayHoldsIcon() {
        const auto icons = trayIcons();
        if (icons.size() != 1)
            return false;
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(icons.front()->winId()));
        std::string tree;
        std::istringstream trays(run("xdotool", {"search", "--class", "^trayer$"}));
        for (std::string window; trays >> window;)
            tree += run("xwininfo", {"-tree", "-id", window});
        if (tree.find(std::string(hex) + " ") == std::string::npos)
            return false;
        const std::string icon = run("xwininfo", {"-id", hex});
        return icon.find("Map State: IsViewable") != std::string::npos && sizeIn(icon, "Width: ") > kClickOffset &&
               sizeIn(icon, "Height: ") > kClickOffset;
    }
    // The number after `label` in xwininfo's report, 0 when it names none.
    static int sizeIn(const std::string& report, const std::string& label) {
        const auto at = report.find(label);
        return at == std::string::npos ? 0 : std::atoi(report.c_str() + at + label.size());
    }
    // What the screen shows of an X window (read from the server).
    static QImage onScreen(std::uint32_t window) {
        return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The colour trayer paints its panel in, read where it holds no icon (its far corner: a single icon sits at the
    // start or in the middle of the screen-wide panel).
    QColor traysBackground() {
        const std::string panel = run("xdotool", {"search", "--onlyvisible", "--class", "^trayer$"});
        const QImage shown = onScreen(static_cast<std::uint32_t>(std::stoul(panel)));
        return shown.pixelColor(shown.width() - 1, shown.height() - 1);
    }
    // Whether the icon shows `background` along all its edges, away from the picture, and the picture's dark letter
    // inside.
    ::testing::AssertionResult iconShowsPictureOver(QColor background) {
        const QImage icon = onScreen(static_cast<std::uint32_t>(trayIcons().front()->winId()));
        if (icon.isNull())
            return ::testing::AssertionFailure() << "the icon is not on the screen";
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const bool onEdge = x == 0 || y == 0 || x == icon.width() - 1 || y == icon.height() - 1;
                if (onEdge && icon.pixelColor(x, y) != background)
                    return ::testing::AssertionFailure()
                           << "at " << x << "," << y << " the icon shows " << icon.pixelColor(x, y).name().toStdString()
                           << ", not " << background.name().toStdString();
            }
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (qGray(icon.pixel(x, y)) < 64)
                    return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the icon shows no letter";
    }
    void makeItemWithMenu() {
        item = world->desktop.statusBar().makeSquareItem();
        ASSERT_TRUE(item->hasButton());
        item->setMenu(
            {.title = {},
             .items = {{.title = "Открыть Tavrin", .action = "open", .target = target},
                       platform::MenuItem::separator(),
                       {.title = "Завершить Tavrin", .keyEquivalent = "q", .action = "quit", .target = target}}});
    }
    // Clicks `button` on the icon through the X server and waits for the menu to show its entry.
    std::optional<QPoint> openMenuWith(const char* button) {
        const std::string icon = std::to_string(trayIcons().front()->winId());
        const std::string offset = std::to_string(kClickOffset);
        run("xdotool", {"mousemove", "--window", icon, offset, offset, "click", button});
        std::optional<QPoint> entry;
        world->runUntil([&] {
            return (entry = QtMenuPopup::enabledEntryOnScreen(QStringLiteral("Завершить Tavrin"))).has_value();
        });
        return entry;
    }
    void click(QPoint at) {
        run("xdotool", {"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    }

    std::unique_ptr<testsupport::X11PeerProcess> tray;
    std::optional<QtDesktopWorld> world;
    std::shared_ptr<CountingTarget> target = std::make_shared<CountingTarget>();
    std::unique_ptr<platform::StatusItem> item;
};

TEST_F(QtStatusBarOnX11Tray, WithoutATrayTheItemHasNoButton) {
    EXPECT_FALSE(world->desktop.statusBar().makeSquareItem()->hasButton());
    EXPECT_TRUE(trayIcons().empty());
}

TEST_F(QtStatusBarOnX11Tray, TheTrayEmbedsTheIconAndEitherButtonOpensTheMenuWhoseEntryThePointerChooses) {
    ASSERT_NO_FATAL_FAILURE(startTray());
    ASSERT_NO_FATAL_FAILURE(makeItemWithMenu());
    ASSERT_TRUE(world->runUntil([&] { return trayHoldsIcon(); })) << run("xwininfo", {"-root", "-tree"});
    for (const char* button : {"3", "1"}) {
        const auto entry = openMenuWith(button);
        ASSERT_TRUE(entry) << "button " << button << " opened no menu";
        target->performed.clear();
        click(*entry);
        ASSERT_TRUE(world->runUntil([&] { return !target->performed.empty(); }));
        EXPECT_EQ(target->performed, std::vector<std::string>{"quit"});
        EXPECT_TRUE(world->runUntil([&] { return openMenuPopups().empty(); }));
    }
}

TEST_F(QtStatusBarOnX11Tray, APressOutsideTheMenuClosesItAndEscapeDoesToo) {
    ASSERT_NO_FATAL_FAILURE(startTray());
    ASSERT_NO_FATAL_FAILURE(makeItemWithMenu());
    ASSERT_TRUE(world->runUntil([&] { return trayHoldsIcon(); }));
    ASSERT_TRUE(openMenuWith("3"));
    click(QPoint(900, 700));
    EXPECT_TRUE(world->runUntil([&] { return openMenuPopups().empty(); })) << "a press outside left the menu open";
    ASSERT_TRUE(openMenuWith("3"));
    run("xdotool", {"key", "Escape"});
    EXPECT_TRUE(world->runUntil([&] { return openMenuPopups().empty(); })) << "Escape left the menu open";
    EXPECT_TRUE(target->performed.empty());
}

// A tray that starts after the item (the panel restarted) embeds it: the icon follows the tray's announcement.
TEST_F(QtStatusBarOnX11Tray, ATrayThatComesBackEmbedsTheIconAgain) {
    ASSERT_NO_FATAL_FAILURE(startTray());
    ASSERT_NO_FATAL_FAILURE(makeItemWithMenu());
    ASSERT_TRUE(world->runUntil([&] { return trayHoldsIcon(); }));
    tray->stop();
    tray.reset();
    ASSERT_NO_FATAL_FAILURE(startTray());
    EXPECT_TRUE(world->runUntil([&] { return trayHoldsIcon(); })) << run("xwininfo", {"-root", "-tree"});
    EXPECT_TRUE(openMenuWith("3").has_value());
}

// A tray of a colour other than the desktop's window colour: the icon's picture sits on the tray's own background, and
// on that of the next tray that embeds it, at the size that tray gives it.
TEST_F(QtStatusBarOnX11Tray, TheIconDrawsItsPictureOverTheBackgroundOfTheTrayHoldingIt) {
    struct Tray {
        const char* tint;
        const char* height;
    };
    // Tinted over no root picture, trayer's panel is the tint.
    for (const Tray& shape : {Tray{"0x3366cc", "26"}, Tray{"0xcc9933", "40"}}) {
        SCOPED_TRACE(shape.tint);
        ASSERT_NO_FATAL_FAILURE(startTray({"--transparent", "true", "--alpha", "0", "--tint", shape.tint,
                                           "--heighttype", "pixel", "--height", shape.height}));
        if (!item) {
            ASSERT_NO_FATAL_FAILURE(makeItemWithMenu());
        }
        ASSERT_TRUE(world->runUntil([&] { return trayHoldsIcon(); }));
        // The panel shows its tint once trayer has drawn it.
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        ASSERT_TRUE(world->runUntil([&] { return traysBackground() != window; })) << "trayer kept the window colour";
        const QColor background = traysBackground();
        world->runUntil([&] { return static_cast<bool>(iconShowsPictureOver(background)); });
        EXPECT_TRUE(iconShowsPictureOver(background))
            << "icon " << trayIcons().front()->width() << "x" << trayIcons().front()->height();
        tray->stop();
        tray.reset();
    }
}

// A tray that composites its icons asks for a 32-bit visual. trayer does not; told on its behalf that it does (it goes
// on drawing as before, not compositing), the icon still shows what it draws for such a tray: its picture on
// transparency.
TEST_F(QtStatusBarOnX11Tray, ForATrayAskingForA32BitVisualTheIconDrawsItsPictureOnTransparency) {
    ASSERT_NO_FATAL_FAILURE(startTray());
    auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_visualid_t argb = 0;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem && !argb; xcb_depth_next(&depths))
        if (depths.data->depth == 32 && xcb_depth_visuals_length(depths.data) > 0)
            argb = xcb_depth_visuals(depths.data)->visual_id;
    ASSERT_NE(argb, 0u) << "the display has no 32-bit visual";
    const auto atom = [&](const char* name) {
        auto* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t interned = reply->atom;
        std::free(reply);
        return interned;
    };
    auto* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    ASSERT_NE(owner->owner, 0u);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, owner->owner, atom("_NET_SYSTEM_TRAY_VISUAL"),
                        XCB_ATOM_VISUALID, 32, 1, &argb);
    std::free(owner);
    ASSERT_NO_FATAL_FAILURE(makeItemWithMenu());
    ASSERT_TRUE(world->runUntil([&] { return trayHoldsIcon(); }));
    const std::string icon = std::to_string(trayIcons().front()->winId());
    EXPECT_NE(run("xwininfo", {"-id", icon}).find("Depth: 32"), std::string::npos) << run("xwininfo", {"-id", icon});
    // The window's own pixels, alpha and all.
    const auto window = static_cast<xcb_window_t>(trayIcons().front()->winId());
    const auto alphaAt = [&](int x, int y) {
        auto* image = xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u), nullptr);
        std::uint32_t pixel = 0;
        if (image && xcb_get_image_data_length(image) >= 4)
            std::memcpy(&pixel, xcb_get_image_data(image), sizeof pixel);
        std::free(image);
        return pixel >> 24;
    };
    const int side = trayIcons().front()->width();
    EXPECT_TRUE(world->runUntil([&] { return alphaAt(0, 0) == 0 && alphaAt(side / 2, side / 2) == 255; }))
        << "corner alpha " << alphaAt(0, 0) << ", middle alpha " << alphaAt(side / 2, side / 2);
}

} // namespace
} // namespace orvane::ui::testing
