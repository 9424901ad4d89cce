#include "orvane/settings/TavrinSettingsAppearancePage.h"

#include "orvane/settings/SettingsMenuBarVisibilityRole.h"
#include "orvane/settings/SettingsReadyBarRole.h"
#include "orvane/settings/TavrinSettingsViewState.h"

namespace orvane {

TavrinSettingsAppearancePage::TavrinSettingsAppearancePage(Dependencies dependencies)
    : dependencies_(dependencies),
      picker_({.get = [&state = dependencies.state] { return *state.appearanceMode(); },
               .set = [&state = dependencies.state](TavrinAppearanceMode mode) { state.chooseAppearanceMode(mode); }}) {
}

std::string_view TavrinSettingsAppearancePage::themeDescription(TavrinAppearanceMode mode) {
    switch (mode) {
    case TavrinAppearanceMode::light:
        return "Всегда использовать светлое оформление";
    case TavrinAppearanceMode::dark:
        return "Всегда использовать тёмное оформление";
    case TavrinAppearanceMode::system:
        break;
    }
    return "Автоматически использовать оформление macOS";
}

SettingsPageRow TavrinSettingsAppearancePage::themeRow() const {
    return {{std::string(kThemeTitle), std::string(themeDescription(*dependencies_.state.appearanceMode()))}, false};
}

SettingsPageRow TavrinSettingsAppearancePage::menuBarRow() const {
    const bool visible = menuBarSwitch();
    const std::optional<std::string>& error = *dependencies_.menuBar.errorMessage();
    std::string description =
        error ? *error : std::string(visible ? kMenuBarVisibleDescription : kMenuBarHiddenDescription);
    return {{std::string(kMenuBarTitle), std::move(description)}, visible};
}

bool TavrinSettingsAppearancePage::menuBarSwitch() const {
    return *dependencies_.menuBar.isVisible();
}

void TavrinSettingsAppearancePage::setMenuBarSwitch(bool on) {
    dependencies_.menuBar.setVisible(on);
}

SettingsPageRow TavrinSettingsAppearancePage::readyBarRow() const {
    return {{std::string(kReadyBarTitle), std::string(kReadyBarDescription)}, readyBarSwitch()};
}

bool TavrinSettingsAppearancePage::readyBarSwitch() const {
    return *dependencies_.readyBar.showReadyBar();
}

void TavrinSettingsAppearancePage::setReadyBarSwitch(bool on) {
    dependencies_.readyBar.setShowReadyBar(on);
}

} // namespace orvane
