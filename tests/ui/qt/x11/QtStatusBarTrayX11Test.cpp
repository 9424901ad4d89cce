// The status item on a private X display with a system tray we did not write (trayer, which embeds its icons' windows
// by the freedesktop tray protocol): the tray holds the item's icon, a click on it through the X server opens the menu
// as a popup, and the pointer chooses in it. What is on the display is what xdotool and xwininfo read from the server.
#include "tests/support/X11DesktopPeers.h"
#include "tests/ui/qt/host/MenuPopupTesting.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "tests/ui/qt/x11/QtHostOnX11Display.h"
#include "ui/qt/host/QtHost.h"
#include "ui/qt/host/QtMenuPopup.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// The panel of a session often starts after the application (launch at login): the item made while no tray runs has
// its icon, kept off the screen, and the tray that starts after it embeds it; a click then opens its menu.
TEST_F(QtStatusBarOnX11Tray, ATrayStartedAfterTheItemEmbedsItsIconWhoseClickOpensTheMenu) {
    ASSERT_NO_FATAL_FAILURE(makeItemWithMenu());
    ASSERT_EQ(trayIcons().size(), 1u);
    const std::string icon = std::to_string(trayIcons().front()->winId());
    EXPECT_NE(run("xwininfo", {"-id", icon}).find("IsUnMapped"), std::string::npos) << "shown with no tray to hold it";
    ASSERT_NO_FATAL_FAILURE(startTray());
    ASSERT_TRUE(world->runUntil([&] { return trayHoldsIcon(); })) << run("xwininfo", {"-root", "-tree"});
    const auto entry = openMenuWith("1");
    ASSERT_TRUE(entry) << "the click opened no menu";
    click(*entry);
    ASSERT_TRUE(world->runUntil([&] { return !target->performed.empty(); }));
    EXPECT_EQ(target->performed, std::vector<std::string>{"quit"});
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

// The open menu has the keyboard: the X server's input focus is its window, and keys typed on the display walk it
// (Home and End to its first and last entry) and choose. Once it has closed, the window the user was typing in has
// the focus again.
TEST_F(QtStatusBarOnX11Tray, TheOpenMenuTakesTheKeyboardFocusHomeEndAndReturnChooseAndTheFocusGoesBack) {
    ASSERT_NO_FATAL_FAILURE(startTray());
    ASSERT_NO_FATAL_FAILURE(makeItemWithMenu());
    ASSERT_TRUE(world->runUntil([&] { return trayHoldsIcon(); }));
    auto entry = testsupport::TkTextEntry::start(*display, "typing here");
    ASSERT_TRUE(entry) << entry.error();
    run("xdotool", {"windowactivate", "--sync", (*entry)->window()});
    ASSERT_TRUE(testsupport::waitForActiveWindow(*display, (*entry)->window(), std::chrono::seconds(60)));
    const std::string typing = run("xdotool", {"getwindowfocus"});
    ASSERT_TRUE(openMenuWith("3"));
    QQuickWindow* popup = openMenuPopups().front();
    const std::string popupWindow = std::to_string(popup->winId()) + "\n";
    EXPECT_TRUE(world->runUntil([&] { return run("xdotool", {"getwindowfocus"}) == popupWindow; }))
        << "the focus is on " << run("xdotool", {"getwindowfocus"});
    EXPECT_TRUE(world->runUntil([&] { return QGuiApplication::focusWindow() == popup; }));
    const auto lit = [&](const char* title) {
        return menuRowTitled(popup->contentItem(), QString::fromUtf8(title))->property("lit").toBool();
    };
    run("xdotool", {"key", "End"});
    EXPECT_TRUE(world->runUntil([&] { return lit("Завершить Tavrin"); })) << "End lit no last entry";
    run("xdotool", {"key", "Home"});
    EXPECT_TRUE(world->runUntil([&] { return lit("Открыть Tavrin"); })) << "Home lit no first entry";
    run("xdotool", {"key", "End", "Return"});
    ASSERT_TRUE(world->runUntil([&] { return !target->performed.empty(); }));
    EXPECT_EQ(target->performed, std::vector<std::string>{"quit"});
    EXPECT_TRUE(world->runUntil([&] { return run("xdotool", {"getwindowfocus"}) == typing; }))
        << "the focus is on " << run("xdotool", {"getwindowfocus"}) << ", not on " << typing;
}

// A menu needs the pointer and the keyboard: open without them, it hears neither its keys nor the press that should
// close it. While another client holds one of them, the menu closes as soon as it shows; once they are free, it opens
// and stays.
TEST_F(QtStatusBarOnX11Tray, AMenuThatCannotTakeThePointerAndTheKeyboardClosesAtOnce) {
    struct Holder {
        const char* held;
        bool keyboard;
    };
    for (const Holder holder : {Holder{"keyboard", true}, Holder{"pointer", false}}) {
        SCOPED_TRACE(holder.held);
        // Another client of the display, holding one of them.
        xcb_connection_t* other = xcb_connect(display->name().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(other), 0);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        std::uint8_t status = 0;
        if (holder.keyboard) {
            auto* grab = xcb_grab_keyboard_reply(
                other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                nullptr);
            status = grab ? grab->status : 0xff;
            std::free(grab);
        } else {
            auto* grab = xcb_grab_pointer_reply(other,
                                                xcb_grab_pointer(other, 0, root, XCB_EVENT_MASK_BUTTON_PRESS,
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                                                 XCB_NONE, XCB_CURRENT_TIME),
                                                nullptr);
            status = grab ? grab->status : 0xff;
            std::free(grab);
        }
        ASSERT_EQ(status, XCB_GRAB_STATUS_SUCCESS);

        auto model = std::make_shared<MenuPopupModel>(
            std::vector<platform::MenuItem>{{.title = "Открыть Tavrin", .action = "open", .target = target}},
            world->loop);
        int closed = 0;
        QtMenuPopup popup(world->desktop.views(), model, QStringLiteral("Tavrin"),
                          platform::Logger(world->log, "tests", "menu"), [&] { ++closed; });
        popup.openAt(QPoint(40, 30));
        EXPECT_TRUE(world->runUntil([&] { return closed == 1; })) << "the menu stayed open without the " << holder.held;
        EXPECT_FALSE(popup.isOpen());

        xcb_disconnect(other); // the grab ends with its client
        popup.openAt(QPoint(40, 30));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.window()));
        EXPECT_TRUE(world->runUntil([&] { return QGuiApplication::focusWindow() == popup.window(); }));
        EXPECT_TRUE(popup.isOpen());
        EXPECT_EQ(closed, 1);
        popup.close();
    }
}

// What assistive technology reads through Qt's accessibility: the icon is a button with a popup, named by the item's
// accessibility label and described by its tooltip, whose press opens the menu; the menu is a popup menu named as the
// item, its entries menu items of their titles, the separator a separator, and the highlighted entry has the focus.
// Qt drops Qt Quick's accessibility when the first Qt application of a process ends: these cases run in a process of
// their own (tests/CMakeLists.txt).
class QtStatusBarOnX11TrayForAssistiveTechnology : public QtStatusBarOnX11Tray {};

TEST_F(QtStatusBarOnX11TrayForAssistiveTechnology, TheIconAndItsMenuAreNamedAndTheIconsPressOpensTheMenu) {
    ASSERT_NO_FATAL_FAILURE(startTray());
    ASSERT_NO_FATAL_FAILURE(makeItemWithMenu());
    item->setAccessibilityLabel("Tavrin: Готово");
    item->setToolTip("Готово");
    ASSERT_TRUE(world->runUntil([&] { return trayHoldsIcon(); }));
    QAccessibleInterface* icon = QAccessible::queryAccessibleInterface(trayIcons().front());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->role(), QAccessible::Button);
    EXPECT_EQ(icon->text(QAccessible::Name), QStringLiteral("Tavrin: Готово"));
    EXPECT_EQ(icon->text(QAccessible::Description), QStringLiteral("Готово"));
    EXPECT_TRUE(icon->state().hasPopup);
    EXPECT_FALSE(icon->state().invisible);
    // The application's accessible tree holds the icon.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    bool listed = false;
    for (int index = 0; index < application->childCount(); ++index)
        listed = listed || application->child(index) == icon;
    EXPECT_TRUE(listed);

    ASSERT_NE(icon->actionInterface(), nullptr);
    icon->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(openMenuPopups().size(), 1u) << "the press opened no menu";
    QQuickWindow* popup = openMenuPopups().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    // The menu's view is the window's only child in the accessible tree.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(popup);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->childCount(), 1);
    QAccessibleInterface* menu = window->child(0);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    EXPECT_EQ(menu->text(QAccessible::Name), QStringLiteral("Tavrin: Готово"));
    std::vector<std::pair<QAccessible::Role, QString>> entries;
    std::vector<QAccessibleInterface*> rows;
    const std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* node) {
        for (int index = 0; index < node->childCount(); ++index) {
            QAccessibleInterface* child = node->child(index);
            if (child->role() == QAccessible::MenuItem || child->role() == QAccessible::Separator) {
                entries.emplace_back(child->role(), child->text(QAccessible::Name));
                rows.push_back(child);
            } else {
                collect(child);
            }
        }
    };
    collect(menu);
    const std::vector<std::pair<QAccessible::Role, QString>> expected{
        {QAccessible::MenuItem, QStringLiteral("Открыть Tavrin")},
        {QAccessible::Separator, QString()},
        {QAccessible::MenuItem, QStringLiteral("Завершить Tavrin")}};
    EXPECT_EQ(entries, expected);
    ASSERT_EQ(rows.size(), 3u);
    run("xdotool", {"key", "End"});
    EXPECT_TRUE(world->runUntil([&] { return rows[2]->state().focused; })) << "the lit entry has no focus";
    EXPECT_FALSE(rows[0]->state().focused);
    // Pressing an entry there chooses it.
    ASSERT_NE(rows[0]->actionInterface(), nullptr);
    rows[0]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(world->runUntil([&] { return !target->performed.empty(); }));
    EXPECT_EQ(target->performed, std::vector<std::string>{"open"});
}

} // namespace
} // namespace orvane::ui::testing
