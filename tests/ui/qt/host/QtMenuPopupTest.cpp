// The menu popup on Qt's offscreen platform: what opens, what the keyboard and the pointer do in it, and what closes
// it.
#include "ui/qt/host/QtMenuPopup.h"
#include "tests/ui/qt/host/MenuPopupTesting.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvane::ui::testing {
namespace {

using platform::MenuItem;

// validateMenuItem refuses every action listed in refused, which shows that entry as disabled.
// performed records each action sent, in the order sent.
class PerformingTarget final : public platform::MenuItemTarget {
public:
    bool validateMenuItem(const MenuItem& item) override { return !refused.contains(item.action); }
    void performAction(std::string_view action, const MenuItem&) override { performed.emplace_back(action); }
    std::set<std::string> refused;
    std::vector<std::string> performed;
};

// Builds a five-entry menu: two actions, a separator, the "Язык" submenu with two entries, and
// quit with key equivalent "q". Every entry uses the same target, and the close callback counts
// into closed.
struct MenuPopupWorld {
    MenuPopupWorld() {
        MenuItem language{.title = "Язык"};
        language.submenu = std::vector<MenuItem>{{.title = "Русский", .action = "russian", .target = target},
                                                 {.title = "English", .action = "english", .target = target}};
        auto model = std::make_shared<MenuPopupModel>(
            std::vector<MenuItem>{
                {.title = "Открыть Tavrin", .action = "open", .target = target},
                {.title = "Проверить обновления", .action = "update", .target = target},
                MenuItem::separator(),
                language,
                {.title = "Завершить Tavrin", .keyEquivalent = "q", .action = "quit", .target = target}},
            world.loop);
        popup = std::make_unique<QtMenuPopup>(world.desktop.views(), std::move(model), QStringLiteral("Tavrin"),
                                              platform::Logger(world.log, "tests", "menu"), [this] { ++closed; });
    }

    // Opens the menu and waits until it is on screen.
    QQuickWindow* open() {
        popup->openAt(QPoint(40, 30));
        QQuickWindow* window = popup->window();
        // Yields nullptr when there is no window or it never gets exposed, so callers ASSERT_NE
        // before they use it.
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }
    // Runs what the popup posted to the main loop.
    void settle() {
        // The stop is queued behind whatever the popup has already posted, so run() carries out
        // that work and then returns.
        world.loop.post([this] { world.loop.stop(); });
        world.loop.run();
    }
    // Keys always go to the top popup's window; the tests below show it steering an open submenu
    // from there too.
    void key(int key) { QTest::keyClick(popup->window(), static_cast<Qt::Key>(key)); }

    // Declared before target and popup, so the popup is destroyed before the world it was built
    // from.
    QtDesktopWorld world;
    std::shared_ptr<PerformingTarget> target = std::make_shared<PerformingTarget>();
    std::unique_ptr<QtMenuPopup> popup;
    int closed = 0;
};

TEST(QtMenuPopup, ClickingAnEnabledEntrySendsItsActionAndClosesTheMenu) {
    MenuPopupWorld menu;
    QQuickWindow* window = menu.open();
    ASSERT_NE(window, nullptr);
    // The window's top-left is exactly the point handed to openAt.
    EXPECT_EQ(window->position(), QPoint(40, 30));
    EXPECT_GT(window->width(), 120);
    ASSERT_TRUE(clickMenuRow(window, QStringLiteral("Завершить Tavrin")));
    // The chosen action reaches the target only once settle() runs what the popup posted.
    menu.settle();
    EXPECT_EQ(menu.target->performed, std::vector<std::string>{"quit"});
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(menu.closed, 1);
}

TEST(QtMenuPopup, ADisabledEntryStaysOpenAndSendsNothing) {
    MenuPopupWorld menu;
    menu.target->refused.insert("update");
    QQuickWindow* window = menu.open();
    ASSERT_NE(window, nullptr);
    // A refused entry is not reported as an enabled entry on screen, and the click on it is
    // ignored.
    EXPECT_FALSE(QtMenuPopup::enabledEntryOnScreen(QStringLiteral("Проверить обновления")));
    ASSERT_TRUE(clickMenuRow(window, QStringLiteral("Проверить обновления")));
    menu.settle();
    EXPECT_TRUE(menu.target->performed.empty());
    EXPECT_TRUE(window->isVisible());
}

TEST(QtMenuPopup, TheKeyboardWalksTheRowsOpensTheSubmenuAndChooses) {
    MenuPopupWorld menu;
    menu.target->refused.insert("update");
    QQuickWindow* window = menu.open();
    ASSERT_NE(window, nullptr);
    // Down lights the first entry, then skips the disabled one and the separator to the submenu's row.
    const auto lit = [&](const char* title) {
        return menuRowTitled(window->contentItem(), QString::fromUtf8(title))->property("lit").toBool();
    };
    // The first Down, with nothing lit yet, lights the first row.
    menu.key(Qt::Key_Down);
    EXPECT_TRUE(lit("Открыть Tavrin"));
    menu.key(Qt::Key_Down);
    EXPECT_FALSE(lit("Открыть Tavrin"));
    EXPECT_TRUE(lit("Язык"));
    // End and Home jump to the last and the first entry, and back.
    menu.key(Qt::Key_End);
    EXPECT_TRUE(lit("Завершить Tavrin"));
    menu.key(Qt::Key_Home);
    EXPECT_TRUE(lit("Открыть Tavrin"));
    menu.key(Qt::Key_Down);
    EXPECT_TRUE(lit("Язык"));
    // Right opens the submenu of the lit row only.
    menu.key(Qt::Key_Right);
    QtMenuPopup* submenu = menu.popup->openSubmenu();
    ASSERT_NE(submenu, nullptr) << "Right did not open the highlighted row's submenu";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu->window()));
    // The submenu's left edge lies 4 pixels inside the parent's right edge; a parent spanning x 0
    // to 199 puts the submenu at x 196.
    EXPECT_EQ(submenu->window()->x(), menu.popup->window()->geometry().right() + 1 - 4) << "beside its menu";
    // Left closes the submenu alone; Right opens it again, Down and Return choose its second entry.
    menu.key(Qt::Key_Left);
    EXPECT_EQ(menu.popup->openSubmenu(), nullptr);
    EXPECT_TRUE(menu.popup->isOpen());
    menu.key(Qt::Key_Right);
    ASSERT_NE(menu.popup->openSubmenu(), nullptr);
    menu.key(Qt::Key_Down);
    menu.key(Qt::Key_Return);
    menu.settle();
    EXPECT_EQ(menu.target->performed, std::vector<std::string>{"english"});
    // Choosing in the submenu closes the whole menu, not only the submenu.
    EXPECT_FALSE(menu.popup->isOpen());
}

TEST(QtMenuPopup, ClickingASubmenuRowOpensItAndItsEntriesAreChosenByPointer) {
    MenuPopupWorld menu;
    QQuickWindow* window = menu.open();
    ASSERT_NE(window, nullptr);
    // A click on a submenu row opens its submenu instead of sending an action.
    ASSERT_TRUE(clickMenuRow(window, QStringLiteral("Язык")));
    QtMenuPopup* submenu = menu.popup->openSubmenu();
    ASSERT_NE(submenu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu->window()));
    EXPECT_TRUE(QtMenuPopup::enabledEntryOnScreen(QStringLiteral("Русский")).has_value());
    ASSERT_TRUE(clickMenuRow(submenu->window(), QStringLiteral("Русский")));
    menu.settle();
    EXPECT_EQ(menu.target->performed, std::vector<std::string>{"russian"});
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(submenu->isOpen());
}

// Escape closes the innermost popup; a press outside every popup of the menu closes it whole. Neither sends anything.
TEST(QtMenuPopup, EscapeAndAPressOutsideCloseWithoutChoosing) {
    MenuPopupWorld menu;
    QQuickWindow* window = menu.open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(clickMenuRow(window, QStringLiteral("Язык")));
    ASSERT_NE(menu.popup->openSubmenu(), nullptr);
    // The first Escape closes only the submenu; the second closes the root and fires the close
    // callback once.
    menu.key(Qt::Key_Escape);
    EXPECT_EQ(menu.popup->openSubmenu(), nullptr);
    EXPECT_TRUE(menu.popup->isOpen());
    menu.key(Qt::Key_Escape);
    EXPECT_FALSE(menu.popup->isOpen());
    EXPECT_EQ(menu.closed, 1);

    // The same popup opens again after closing.
    ASSERT_NE(menu.open(), nullptr);
    // 30 pixels past the window's bottom-right corner, outside every popup of the menu.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(window->width() + 30, window->height() + 30));
    menu.settle();
    EXPECT_FALSE(menu.popup->isOpen());
    EXPECT_EQ(menu.closed, 2);
    EXPECT_TRUE(menu.target->performed.empty());
}

// Each opening asks the targets again: an entry refused when the menu last opened is enabled once it is taken.
TEST(QtMenuPopup, EachOpeningValidatesTheEntriesAgain) {
    MenuPopupWorld menu;
    menu.target->refused.insert("open");
    ASSERT_NE(menu.open(), nullptr);
    // A refused entry reports no on-screen position.
    EXPECT_FALSE(QtMenuPopup::enabledEntryOnScreen(QStringLiteral("Открыть Tavrin")));
    menu.popup->close();
    menu.target->refused.clear();
    ASSERT_NE(menu.open(), nullptr);
    // Once it is enabled, its centre lies inside the popup window's geometry, in screen
    // coordinates.
    const auto centre = QtMenuPopup::enabledEntryOnScreen(QStringLiteral("Открыть Tavrin"));
    ASSERT_TRUE(centre.has_value());
    EXPECT_TRUE(menu.popup->window()->geometry().contains(*centre));
}

} // namespace
} // namespace orvane::ui::testing
