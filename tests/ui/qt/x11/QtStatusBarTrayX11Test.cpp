// The status item on a private X display with a system tray we did not write (trayer, which embeds its icons' windows
// by the freedesktop tray protocol): the tray holds the item's icon, a click on it through the X server opens the menu
// as a popup, and the pointer chooses in it. What is on the display is what xdotool and xwininfo read from the server.
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/ui/qt/host/MenuPopupTesting.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "ui/qt/host/QtHost.h"
#include "ui/qt/host/QtMenuPopup.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>

namespace orvane::ui::testing {
namespace {

class CountingTarget final : public platform::MenuItemTarget {
public:
    bool validateMenuItem(const platform::MenuItem&) override { return true; }
    void performAction(std::string_view action, const platform::MenuItem&) override { performed.emplace_back(action); }
    std::vector<std::string> performed;
};

class QtStatusBarOnX11Tray : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testsupport::XvfbDisplay::start();
        if (!started)
            GTEST_SKIP() << started.error();
        display = std::move(*started);
        auto startedManager = testsupport::OpenboxWindowManager::start(*display);
        ASSERT_TRUE(startedManager) << startedManager.error();
        windowManager = std::move(*startedManager);
        host = QtHost::start({.display = display->name()});
        ASSERT_NE(host, nullptr) << "Qt does not start on " << display->name();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        world.emplace();
    }
    void TearDown() override {
        item.reset();
        world.reset();
        host.reset();
    }

    void startTray() {
        auto startedTray = testsupport::X11PeerProcess::start(*display, "trayer", {"--SetDockType", "true"});
        ASSERT_TRUE(startedTray) << startedTray.error();
        tray = std::move(*startedTray);
        ASSERT_TRUE(world->runUntil([&] {
            return !run("xdotool", {"search", "--class", "^trayer$"}).empty();
        })) << tray->errors();
    }
    std::string run(const std::string& program, const std::vector<std::string>& arguments) {
        return testsupport::runX11Peer(*display, program, arguments).value_or("");
    }
    // Whether the tray's window tree holds the icon's window.
    bool trayHoldsIcon() {
        const auto icons = trayIcons();
        if (icons.size() != 1)
            return false;
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%llx ", static_cast<unsigned long long>(icons.front()->winId()));
        std::string tree;
        std::istringstream trays(run("xdotool", {"search", "--class", "^trayer$"}));
        for (std::string window; trays >> window;)
            tree += run("xwininfo", {"-tree", "-id", window});
        return tree.find(hex) != std::string::npos;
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
        run("xdotool", {"mousemove", "--window", icon, "4", "4", "click", button});
        std::optional<QPoint> entry;
        world->runUntil([&] {
            return (entry = QtMenuPopup::enabledEntryOnScreen(QStringLiteral("Завершить Tavrin"))).has_value();
        });
        return entry;
    }
    void click(QPoint at) {
        run("xdotool", {"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    }

    std::unique_ptr<testsupport::XvfbDisplay> display;
    std::unique_ptr<testsupport::OpenboxWindowManager> windowManager;
    std::unique_ptr<testsupport::X11PeerProcess> tray;
    std::unique_ptr<QtHost> host;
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

} // namespace
} // namespace orvane::ui::testing
