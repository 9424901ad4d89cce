#pragma once

#include "concurrency/Subscription.h"
#include "orvane/hud/TavrinAppearanceMode.h"
#include "orvane/settings/TavrinAppearancePicker.h"
#include "orvane/settings/TavrinSettingsGeneralPage.h"

#include <functional>
#include <string_view>

namespace orvane {

class SettingsMenuBarVisibilityRole;
class SettingsReadyBarRole;
class TavrinSettingsViewState;

// The Appearance page ("Оформление"): the theme, the menu-bar icon and the HUD's ready bar, three rows in one untitled
// section. It keeps nothing of its own: the theme is the settings view's working copy (stored and applied by it), the
// other two are the published values of their owners, so a refused or failed change shows the owner's value and
// error at once. Main thread only.
class TavrinSettingsAppearancePage {
public:
    struct Dependencies {
        TavrinSettingsViewState& state;
        SettingsMenuBarVisibilityRole& menuBar;
        SettingsReadyBarRole& readyBar;
    };

    static constexpr std::string_view kTitle = "Оформление";
    static constexpr std::string_view kThemeTitle = "Тема интерфейса";
    static constexpr std::string_view kMenuBarTitle = "Показывать значок Tavrin в верхней строке меню";
    static constexpr std::string_view kMenuBarVisibleDescription = "Быстрый доступ к диктовке и настройкам";
    static constexpr std::string_view kMenuBarHiddenDescription = "Значок скрыт. Tavrin открывается повторным запуском";
    static constexpr std::string_view kReadyBarTitle = "Всегда показывать панель Tavrin";
    static constexpr std::string_view kReadyBarDescription =
        "Тонкая полоска у нижнего края показывает, что Tavrin готов к диктовке";
    static constexpr double kDividerLeadingInset = 16;
    static constexpr std::string_view kDividerColor = "divider";
    // Between the glyph tile and the switch of the menu-bar row.
    static constexpr double kMenuBarControlSpacing = 10;

    explicit TavrinSettingsAppearancePage(Dependencies dependencies);

    // The theme row's description for a mode.
    static std::string_view themeDescription(TavrinAppearanceMode mode);

    // ---- Row "Тема интерфейса" (never marked active).
    SettingsPageRow themeRow() const;
    // Bound to the settings view's mode; a pick stores and applies it.
    TavrinAppearancePicker& picker() { return picker_; }
    const TavrinAppearancePicker& picker() const { return picker_; }

    // ---- Row of the menu-bar icon: the published error replaces the description while there is one.
    SettingsPageRow menuBarRow() const;
    // The published value: a refused change snaps the switch back.
    bool menuBarSwitch() const;
    void setMenuBarSwitch(bool on);

    // ---- Row of the ready bar.
    SettingsPageRow readyBarRow() const;
    bool readyBarSwitch() const;
    void setReadyBarSwitch(bool on);

    // Calls `changed` after every change the page shows (also a refused change, whose error is published anew).
    concurrency::Subscription observe(std::function<void()> changed) const;

private:
    Dependencies dependencies_;
    TavrinAppearancePicker picker_;
};

} // namespace orvane
