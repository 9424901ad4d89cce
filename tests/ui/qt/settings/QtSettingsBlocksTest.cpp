/*
 * Drives the settings frame sample through Qt Quick and checks the sidebar, title bar, page
 * column, scrolling, and section and row layout by object name. Each test fills the shared
 * selection fixture and calls open, which registers the sample view and shows a window whose view
 * model is that fixture. The test then reads the geometry, colours and fonts of named items in
 * scene or item coordinates. A sidebar click reaches the fixture's write callback, which counts
 * the write and asks the navigation for the page behind the permission flag. Tests that open more
 * than one window close each one before the next open.
 */
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include "orvane/settings/TavrinSettingsNavigation.h"
#include "ui/qt/settings/TavrinSettingsSidebarAdapter.h"

#include <QQmlPropertyMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>

namespace orvane::ui::testing {
namespace {

// The selection a settings view hands to the sidebar: its navigation behind the permission gate, which refuses every
// page but History while the core permissions are missing.
struct BlocksSelectionFixture {
    // Holds the destination the sidebar reads; the write callback changes it only through
    // requestDestination, while tests may also set it directly to move the mark.
    TavrinSettingsNavigation navigation;
    // Read at the moment of each write, so flipping it between clicks changes how the next click
    // is answered.
    bool corePermissionsGranted = true;
    // Counts every write the sidebar makes, refused or not, since the callback increments it
    // before asking the navigation.
    int writes = 0;
};

// The frame sample (qml/gallery/SettingsFrameSample.qml) over the selection: a regular page with a tall filler.
void registerBlocksFixtureView(ViewEngine& views) {
    // Registered again on each open; the factory turns the view model back into the fixture
    // pointer and builds the property map the sample binds to.
    views.registerView("settingsBlocksFixture",
                       ViewEngine::moduleFile(QStringLiteral("gallery/SettingsFrameSample.qml")),
                       [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           // The pointer form of any_cast gives null when the view model holds
                           // another type, and the empty-pointer check covers a null fixture;
                           // either way the factory returns no model.
                           const auto* fixture = std::any_cast<std::shared_ptr<BlocksSelectionFixture>>(&viewModel);
                           if (!fixture || !*fixture)
                               return nullptr;
                           BlocksSelectionFixture* selection = fixture->get();
                           auto map = std::make_unique<QQmlPropertyMap>();
                           // The adapter is given the map as its parent argument, so it lives as
                           // long as the map the view holds; the write lambda keeps a raw fixture
                           // pointer, valid while the test's shared pointer lives.
                           auto* sidebar = new TavrinSettingsSidebarAdapter(
                               TavrinSettingsSelection{.current = selection->navigation.destination,
                                                       .write =
                                                           [selection](TavrinSettingsDestination wanted) {
                                                               // Incremented before the request so a refused write
                                                               // is still counted, which the refused-click test
                                                               // reads as three writes.
                                                               ++selection->writes;
                                                               (void)selection->navigation.requestDestination(
                                                                   wanted, selection->corePermissionsGranted, nullptr);
                                                           }},
                               map.get());
                           map->insert("sidebar", QVariant::fromValue<QObject*>(sidebar));
                           map->insert("pageTitle", QStringLiteral("Основное"));
                           map->insert("compact", false);
                           map->insert("fillerHeight", 900);
                           return map;
                       });
}

class QtSettingsBlocksTest : public ::testing::Test {
protected:
    // The default content width is 216.5 plus 1000, so the page area beside the 216-wide sidebar
    // comes out close to 1000 wide.
    void open(platform::Size size = {216.5 + 1000, 600}) {
        registerBlocksFixtureView(world.desktop.views());
        window = world.desktop.windows().makeWindow(
            {.title = "Настройки", .contentSize = size, .backgroundToken = "windowBackground"},
            {.viewName = "settingsBlocksFixture", .viewModel = selection});
        world.desktop.windows().makeKeyAndOrderFront(window);
        qt = world.desktop.windows().qtWindow(window);
        // A failed exposure check returns from open only, not from the test body that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    }
    QQuickItem* item(const char* name) { return world.item(window, name); }
    QQuickItem* item(const std::string& name) { return world.item(window, name.c_str()); }
    void click(const std::string& name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *target));
    }
    void hover(const std::string& name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseMove(qt, QtDesktopWorld::centreOf(*target));
    }
    QColor token(const char* name) { return world.desktop.views().theme().token(name); }
    QColor fillOf(const std::string& identifier) {
        QQuickItem* fill = item(identifier + "Fill");
        // A missing fill item yields magenta rather than a null dereference, so the caller sees a
        // colour mismatch instead of a crash.
        return fill ? fill->property("color").value<QColor>() : QColor(Qt::magenta);
    }
    bool semibold(const std::string& identifier) {
        QQuickItem* title = item(identifier + "Title");
        // Semibold means a title whose font weight is exactly DemiBold; a missing title counts as
        // not semibold.
        return title && title->property("font").value<QFont>().weight() == QFont::DemiBold;
    }
    // Which rows draw the selected look (fill, text colour, weight), by raw value.
    std::vector<std::string> markedRows() {
        // Every row is tested for all three marks; one mark found alone still lists the row,
        // suffixed (partly), so a row showing the selected fill with normal text becomes
        // general(partly) and fails an exact comparison against {"general"}.
        std::vector<std::string> marked;
        for (const char* page : {"general", "text", "appearance", "history", "account"}) {
            const std::string identifier = std::string("settings-sidebar-") + page;
            const bool filled = fillOf(identifier) == token("sidebarSelectedBackground");
            QQuickItem* title = item(identifier + "Title");
            const bool coloured = title && title->property("color").value<QColor>() == token("sidebarSelectedText");
            if (filled || coloured || semibold(identifier))
                marked.push_back(std::string(page) + (filled && coloured && semibold(identifier) ? "" : "(partly)"));
        }
        return marked;
    }
    double sceneX(const char* name) {
        QQuickItem* target = item(name);
        // Gives -1 for a missing item, a value no expected edge position matches.
        return target ? target->mapToScene(QPointF(0, 0)).x() : -1;
    }

    QtDesktopWorld world;
    // Shared so the view model stored in the window holds the same fixture the test edits; its
    // lifetime also keeps the raw pointer captured by the write callback valid.
    std::shared_ptr<BlocksSelectionFixture> selection = std::make_shared<BlocksSelectionFixture>();
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
};

TEST_F(QtSettingsBlocksTest, TheSidebarMarksOnlyTheBoundPageAndCarriesItsIdentifiers) {
    selection->navigation.destination = TavrinSettingsDestination::account;
    open();
    EXPECT_EQ(markedRows(), std::vector<std::string>{"account"});
    const std::vector<std::pair<std::string, std::string>> rows = {{"settings-sidebar-general", "Основное"},
                                                                   {"settings-sidebar-text", "Текст"},
                                                                   {"settings-sidebar-appearance", "Внешний вид"},
                                                                   {"settings-sidebar-history", "История"},
                                                                   {"settings-sidebar-account", "Аккаунт"}};
    for (const auto& [identifier, title] : rows) {
        ASSERT_NE(item(identifier), nullptr) << identifier;
        EXPECT_EQ(item(identifier + "Title")->property("text").toString().toStdString(), title);
    }
    // The rows stand one under the other in page order.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_GT(item(rows[i].first)->mapToScene({0, 0}).y(), item(rows[i - 1].first)->mapToScene({0, 0}).y());
    EXPECT_EQ(item("blocksFrameSidebarGroupLabel")->property("text").toString(), QStringLiteral("Главное"));
    EXPECT_EQ(item("blocksFrameSidebarAppName")->property("text").toString(), QStringLiteral("Tavrin"));
    EXPECT_EQ(item("blocksFrameTitle")->property("text").toString(), QStringLiteral("Настройки"));

    // The binding moving elsewhere moves the mark.
    selection->navigation.destination = TavrinSettingsDestination::text;
    // The destination was written directly, not through a click, so no write is counted; the mark
    // follows it all the same.
    EXPECT_EQ(markedRows(), std::vector<std::string>{"text"});
}

TEST_F(QtSettingsBlocksTest, AClickWritesTheRowsPageAndARefusedWriteKeepsThePageShownMarked) {
    open();
    click("settings-sidebar-appearance");
    EXPECT_EQ(selection->navigation.destination.get(), TavrinSettingsDestination::appearance);
    EXPECT_EQ(markedRows(), std::vector<std::string>{"appearance"});
    // Clicking the page already shown still calls the write callback, hence two writes.
    click("settings-sidebar-appearance"); // the page shown: written again
    EXPECT_EQ(selection->writes, 2);

    // With the flag off, the Account click is counted as a write, yet the destination and the mark
    // stay on Appearance.
    selection->corePermissionsGranted = false;
    click("settings-sidebar-account");
    EXPECT_EQ(selection->writes, 3);
    EXPECT_EQ(selection->navigation.destination.get(), TavrinSettingsDestination::appearance);
    EXPECT_EQ(markedRows(), std::vector<std::string>{"appearance"});
    click("settings-sidebar-history"); // the gate lets History through
    EXPECT_EQ(markedRows(), std::vector<std::string>{"history"});
}

TEST_F(QtSettingsBlocksTest, ThePointerOverAnUnselectedRowShowsTheHoverFillButNeverOnTheSelectedRow) {
    open();
    hover("settings-sidebar-text");
    EXPECT_EQ(fillOf("settings-sidebar-text"), token("hoverFill"));
    hover("settings-sidebar-history");
    // Alpha 0 means the previous row's hover fill has gone once the pointer leaves it.
    EXPECT_EQ(fillOf("settings-sidebar-text").alpha(), 0);
    EXPECT_EQ(fillOf("settings-sidebar-history"), token("hoverFill"));
    hover("settings-sidebar-general"); // selected
    // On the selected row the selected background wins over the hover fill.
    EXPECT_EQ(fillOf("settings-sidebar-general"), token("sidebarSelectedBackground"));
    EXPECT_EQ(fillOf("settings-sidebar-history").alpha(), 0);
}

TEST_F(QtSettingsBlocksTest, TheTitleBarDividerAndTheSidebarEdgeLineUpAt216WhateverTheWidth) {
    // 640 is narrower than the default window and 1216.5 equals it; neither width may move the
    // divider or the separator off 216.
    for (const double width : {640.0, 1216.5}) {
        SCOPED_TRACE(width);
        open({width, 500});
        EXPECT_DOUBLE_EQ(sceneX("blocksFrameTitleDivider"), 216);
        EXPECT_DOUBLE_EQ(sceneX("blocksFrameSeparator"), 216);
        EXPECT_DOUBLE_EQ(item("blocksFrameSidebar")->width(), 216);
        EXPECT_DOUBLE_EQ(item("blocksFrameTitleBar")->height(), 46);
        EXPECT_DOUBLE_EQ(item("blocksFrameContent")->mapToScene({0, 0}).y(), 46);
        // The title is centred over the page area.
        QQuickItem* title = item("blocksFrameTitle");
        // At width 640 the title's centre is expected at 216 plus 424 over 2, that is 428; the
        // 0.51 tolerance allows half-pixel rounding.
        EXPECT_NEAR(title->mapToScene({title->width() / 2, 0}).x(), 216 + (width - 216) / 2, 0.51);
        // Closed so the next iteration's open makes a fresh window of the new size.
        world.desktop.windows().close(window);
    }
}

// The column's values, regular then compact, in a page area 1000 wide and in one narrower than either column.
TEST_F(QtSettingsBlocksTest, RegularAndCompactPagesTakeTheirInsetsSpacingAndGreatestWidth) {
    struct Case {
        bool compact;
        double pageWidth;
        double maximumWidth;
        double inset;
        double titleToContent;
        double bottomInset;
    };
    // A page of 1000, wider than both maxima, gives a column of 680 regular or 760 compact, so
    // content of 680 - 60 = 620 or 760 - 48 = 712; a page of 500, narrower than both, leaves the
    // column at the page width, so content of about 440 or 452.
    for (const Case& c : {Case{false, 1000, 680, 30, 20, 28}, Case{true, 1000, 760, 24, 12, 16},
                          Case{false, 500, 680, 30, 20, 28}, Case{true, 500, 760, 24, 12, 16}}) {
        SCOPED_TRACE(::testing::Message() << "compact=" << c.compact << " page=" << c.pageWidth);
        open({216.5 + c.pageWidth, 600});
        QQuickItem* page = item("blocksPage");
        // The fixture map sets compact to false, so the page item's property is overwritten after
        // open.
        page->setProperty("compact", c.compact); // as a settings view binds it
        QQuickItem* column = item("blocksPageColumn");
        QQuickItem* title = item("blocksPageTitle");
        QQuickItem* content = item("blocksPageContent");
        // The column is expected to be as wide as the page or its maximum, whichever is smaller.
        const double columnWidth = std::min(page->width(), c.maximumWidth); // the page area's width is whole pixels
        EXPECT_NEAR(page->width(), c.pageWidth, 1);
        EXPECT_DOUBLE_EQ(column->width(), columnWidth);
        EXPECT_DOUBLE_EQ(column->mapToItem(page, {0, 0}).x(), 0); // at the left edge, not centred
        EXPECT_DOUBLE_EQ(title->x(), c.inset);
        EXPECT_DOUBLE_EQ(title->y(), 16);
        EXPECT_DOUBLE_EQ(title->property("font").value<QFont>().pixelSize(), 22);
        EXPECT_DOUBLE_EQ(content->x(), c.inset);
        EXPECT_DOUBLE_EQ(content->width(), columnWidth - 2 * c.inset);
        EXPECT_DOUBLE_EQ(content->y(), title->y() + title->height() + c.titleToContent);
        // The column's height ends at the content's bottom plus the case's bottom inset.
        EXPECT_DOUBLE_EQ(column->height(), content->y() + content->height() + c.bottomInset);
        world.desktop.windows().close(window);
    }
}

TEST_F(QtSettingsBlocksTest, APageTallerThanTheWindowScrollsWithItsTitle) {
    // The 400-high window is shorter than the page, whose filler alone is 900 high, so the
    // flickable has room to scroll.
    open({216.5 + 700, 400});
    QQuickItem* flickable = item("blocksPageFlickable");
    QQuickItem* title = item("blocksPageTitle");
    EXPECT_TRUE(item("blocksPageScrollIndicator")->isVisible());
    const double titleY = title->mapToScene({0, 0}).y();
    // The pointer is first moved over the page area, at x 600 past the 216 sidebar, so the wheel
    // event lands inside the flickable.
    QTest::mouseMove(qt, QPoint(600, 200));
    // An angle delta of -120 on y is one wheel notch downward, which is expected to raise
    // contentY.
    QWheelEvent wheel(QPointF(600, 200), qt->mapToGlobal(QPointF(600, 200)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(qt, &wheel);
    // Waits instead of checking at once, since the flickable may move over later event-loop turns.
    ASSERT_TRUE(world.runUntil([&] { return flickable->property("contentY").toDouble() > 0; }));
    // The title sits inside the scrolled content, so its scene y becomes smaller than where it
    // started.
    EXPECT_LT(title->mapToScene({0, 0}).y(), titleY);
}

TEST_F(QtSettingsBlocksTest, SectionsAndRowsLayOutTheirCaptionsBadgesAndDescriptions) {
    open();
    // A titled section: the caption, 6 above the card; an untitled one: the card at the section's top.
    QQuickItem* caption = item("blocksTitledSectionTitle");
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->property("text").toString(), QStringLiteral("Запись"));
    EXPECT_DOUBLE_EQ(caption->x(), 16);
    QQuickItem* titledCard = item("blocksTitledSectionCard");
    // The card's top in section coordinates is the caption's height plus the gap of 6.
    EXPECT_DOUBLE_EQ(titledCard->mapToItem(item("blocksTitledSection"), {0, 0}).y(), caption->height() + 6);
    EXPECT_FALSE(item("blocksUntitledSectionTitle")->isVisible());
    EXPECT_DOUBLE_EQ(item("blocksUntitledSectionCard")->mapToItem(item("blocksUntitledSection"), {0, 0}).y(), 0);
    EXPECT_DOUBLE_EQ(titledCard->property("radius").toDouble(), 10);
    EXPECT_EQ(titledCard->property("color").value<QColor>(), token("cardBackground"));

    // A plain row: the label in textPrimary, no badge, 46 high, the control at the right edge inset 16.
    QQuickItem* plain = item("blocksPlainRow");
    EXPECT_DOUBLE_EQ(plain->height(), 46);
    EXPECT_EQ(item("blocksPlainRowLabel")->property("color").value<QColor>(), token("textPrimary"));
    EXPECT_FALSE(item("blocksPlainRowSoon")->isVisible());
    EXPECT_FALSE(item("blocksPlainRowDescription")->isVisible());
    QQuickItem* plainTrailing = item("blocksPlainRowTrailing");
    // The trailing control's right edge sits 16 in from the row's right edge.
    EXPECT_DOUBLE_EQ(plainTrailing->x() + plainTrailing->width(), plain->width() - 16);
    EXPECT_DOUBLE_EQ(item("blocksPlainRowLabel")->mapToItem(plain, {0, 0}).x(), 16);

    // A coming-soon row: the caption colour and the badge 7 after the label; the control is still there.
    QQuickItem* soonLabel = item("blocksSoonRowLabel");
    QQuickItem* badge = item("blocksSoonRowSoon");
    EXPECT_EQ(soonLabel->property("color").value<QColor>(), token("captionText"));
    EXPECT_TRUE(badge->isVisible());
    // The badge starts 7 past the label's right edge.
    EXPECT_DOUBLE_EQ(badge->x(), soonLabel->x() + soonLabel->width() + 7);
    EXPECT_TRUE(item("blocksSoonRowTrailing")->isVisible());

    // A long description wraps and grows the row; the control stays centred on the whole row.
    QQuickItem* longRow = item("blocksLongRow");
    QQuickItem* description = item("blocksLongRowDescription");
    EXPECT_GT(description->property("lineCount").toInt(), 1);
    EXPECT_GT(longRow->height(), 46);
    QQuickItem* trailing = item("blocksLongRowTrailing");
    // The control's vertical centre matches the row's within half a pixel even after the row
    // grows.
    EXPECT_NEAR(trailing->y() + trailing->height() / 2, longRow->height() / 2, 0.51);
    // The description's right edge stays at least 12 clear of the control, with 0.01 slack for
    // rounding.
    EXPECT_LE(description->mapToItem(longRow, {0, 0}).x() + description->width(), trailing->x() - 12 + 0.01);
}

} // namespace
} // namespace orvane::ui::testing
