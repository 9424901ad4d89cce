#include "orvane/settings/TavrinSettingsAppearancePage.h"
#include "orvane/settings/TavrinMenuBarGlyphPreview.h"
#include "tests/orvane/settings/AccountPagesStandIns.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

namespace orvane {
namespace {

class TavrinSettingsAppearancePageTest : public SettingsViewFixture {
protected:
    // Builds the page once, on first use. Later calls return the same instance, so observations
    // and switch state persist for the rest of the test.
    TavrinSettingsAppearancePage& page() {
        if (!page_)
            page_.emplace(TavrinSettingsAppearancePage::Dependencies{make(), menuBar, readyBar});
        return *page_;
    }
    std::optional<std::string> storedTheme() const { return defaults.string(kTavrinAppearanceModeKey); }

    SettingsMenuBarStandIn menuBar;
    SettingsReadyBarStandIn readyBar;

private:
    std::optional<TavrinSettingsAppearancePage> page_;
};

TEST_F(TavrinSettingsAppearancePageTest, ThePickerHasThreeCellsInModeOrderWithExactlyOneSelected) {
    const auto cells = page().picker().cells();
    const std::array<std::string, 3> titles{"Системная", "Светлая", "Тёмная"};
    const std::array<std::string, 3> identifiers{"settings-appearance-system", "settings-appearance-light",
                                                 "settings-appearance-dark"};
    // Cells follow kTavrinAppearanceModes order. With nothing stored, only the first (system) cell
    // is selected, which gives it the accent fill and a white title.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].mode, kTavrinAppearanceModes[i]);
        EXPECT_EQ(cells[i].title, titles[i]);
        EXPECT_EQ(cells[i].identifier, identifiers[i]);
        EXPECT_EQ(cells[i].accessibilityLabel, "Тема: " + titles[i]);
        EXPECT_EQ(cells[i].selected, i == 0);
        EXPECT_EQ(cells[i].titleColor(), i == 0 ? "white" : "sidebarText");
        EXPECT_EQ(cells[i].fill(), i == 0 ? "controlAccent" : "clear");
    }
    // Three cell widths plus two gaps plus the inset on both sides must total exactly 236 points,
    // so changing any one constant breaks this sum.
    EXPECT_DOUBLE_EQ(TavrinAppearancePicker::cellWidth() * 3 + 2 * TavrinAppearancePicker::kSpacing +
                         2 * TavrinAppearancePicker::kInset,
                     236);
    EXPECT_EQ(TavrinMenuBarGlyphPreview::kLetter, "T");
}

TEST_F(TavrinSettingsAppearancePageTest, AThemeChangeStoresTheModeAndSetsTheOverrideAndSystemClearsIt) {
    struct Case {
        TavrinAppearanceMode mode;
        const char* stored;
        std::optional<platform::Appearance> override;
        const char* description;
    };
    // The cases run in sequence on one page: dark, back to system, then light twice. The repeated
    // light case checks a click on the cell that is already selected.
    const Case cases[] = {
        {TavrinAppearanceMode::dark, "dark", platform::Appearance::darkAqua, "Всегда использовать тёмное оформление"},
        {TavrinAppearanceMode::system, "system", std::nullopt, "Автоматически использовать оформление Linux"},
        {TavrinAppearanceMode::light, "light", platform::Appearance::aqua, "Всегда использовать светлое оформление"},
        {TavrinAppearanceMode::light, "light", platform::Appearance::aqua, "Всегда использовать светлое оформление"},
    };
    for (const Case& c : cases) {
        // The key is removed before every click, so the stored value checked next can only have
        // come from that click.
        ASSERT_TRUE(defaults.remove(kTavrinAppearanceModeKey));
        page().picker().click(c.mode);
        // Re-clicking the selected cell writes again.
        EXPECT_EQ(storedTheme(), c.stored);
        // Light and dark set fixed application overrides, while system clears the override to
        // nullopt.
        EXPECT_EQ(desktop.application().appearanceOverride(), c.override);
        EXPECT_EQ(page().themeRow().row.label, "Тема интерфейса");
        EXPECT_EQ(page().themeRow().row.description, c.description);
        EXPECT_FALSE(page().themeRow().active);
        // Exactly one cell must be selected after every click, whatever the previous mode was.
        int selected = 0;
        for (const auto& cell : page().picker().cells())
            selected += cell.selected ? 1 : 0;
        EXPECT_EQ(selected, 1);
    }
}

// Matching is case sensitive: a stored "Dark" is neither light nor dark. The page shows system,
// leaves the stored string untouched and sets no override.
TEST_F(TavrinSettingsAppearancePageTest, AStoredValueOtherThanLightOrDarkShowsSystemAndChangesNothing) {
    set(kTavrinAppearanceModeKey, platform::PropertyValue(std::string("Dark")));
    EXPECT_EQ(page().themeRow().row.description, "Автоматически использовать оформление Linux");
    EXPECT_TRUE(page().picker().cells()[0].selected);
    EXPECT_EQ(storedTheme(), "Dark");
    EXPECT_EQ(desktop.application().appearanceOverride(), std::nullopt);
}

TEST_F(TavrinSettingsAppearancePageTest, ARefusedMenuBarSwitchSnapsBackWithTheErrorUnderTheRow) {
    EXPECT_EQ(page().menuBarRow().row.label, "Показывать значок Tavrin в верхней строке меню");
    EXPECT_EQ(page().menuBarRow().row.description, "Быстрый доступ к диктовке и настройкам");
    EXPECT_TRUE(page().menuBarRow().active);

    menuBar.canHide = false;
    page().setMenuBarSwitch(false);
    EXPECT_TRUE(page().menuBarSwitch()) << "the switch shows the published value";
    EXPECT_TRUE(page().menuBarRow().active);
    EXPECT_EQ(page().menuBarRow().row.description,
              "Значок Tavrin нельзя скрыть, пока приложение нельзя открыть повторным запуском.");

    menuBar.canHide = true;
    page().setMenuBarSwitch(false);
    EXPECT_FALSE(page().menuBarSwitch());
    EXPECT_FALSE(page().menuBarRow().active);
    EXPECT_EQ(page().menuBarRow().row.description, "Значок скрыт. Tavrin открывается повторным запуском");
    EXPECT_EQ(menuBar.requests, (std::vector<bool>{false, false}));
}

TEST_F(TavrinSettingsAppearancePageTest, TheReadyBarSwitchWritesTheHudPreference) {
    EXPECT_EQ(page().readyBarRow().row.label, "Всегда показывать панель Tavrin");
    EXPECT_EQ(page().readyBarRow().row.description,
              "Тонкая полоска у нижнего края показывает, что Tavrin готов к диктовке");
    EXPECT_TRUE(page().readyBarRow().active);
    page().setReadyBarSwitch(false);
    EXPECT_FALSE(page().readyBarSwitch());
    EXPECT_FALSE(page().readyBarRow().active);
    EXPECT_EQ(readyBar.writes, std::vector<bool>{false});
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// Each action publishes exactly one change, and the refused menu-bar switch counts because it
// publishes its error.
TEST_F(TavrinSettingsAppearancePageTest, ObserversHearOfEveryChangeIncludingARefusal) {
    int changes = 0;
    auto observation = page().observe([&] { ++changes; });
    page().picker().click(TavrinAppearanceMode::dark);
    EXPECT_EQ(changes, 1);
    menuBar.canHide = false;
    page().setMenuBarSwitch(false);
    EXPECT_EQ(changes, 2) << "the refusal publishes its error";
    page().setReadyBarSwitch(false);
    EXPECT_EQ(changes, 3);
}

} // namespace
} // namespace orvane
