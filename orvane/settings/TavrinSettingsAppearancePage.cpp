/*
 * Fills the Appearance page's rows from live values each time they are asked for: the theme from
 * the settings view state, and the menu-bar icon and ready bar from their roles' published values.
 * The switch setters and the picker only hand the new value to its owner, so what the rows show
 * changes only once that owner republishes. observe joins the four published values the rows read
 * into one subscription.
 */
#include "orvane/settings/TavrinSettingsAppearancePage.h"

#include "orvane/settings/SettingsMenuBarVisibilityRole.h"
#include "orvane/settings/SettingsReadyBarRole.h"
#include "orvane/settings/TavrinSettingsViewState.h"

#include <memory>
#include <vector>

namespace orvane {

// The picker's lambdas capture the view state that the parameter refers to, not the parameter
// itself, so they still reach that state after the constructor returns.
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
    // The system mode, and any value not listed above, falls through to the Linux description
    // below.
    case TavrinAppearanceMode::system:
        break;
    }
    return "Автоматически использовать оформление Linux";
}

SettingsPageRow TavrinSettingsAppearancePage::themeRow() const {
    // The theme row is never marked active, whichever mode is chosen.
    return {{std::string(kThemeTitle), std::string(themeDescription(*dependencies_.state.appearanceMode()))}, false};
}

SettingsPageRow TavrinSettingsAppearancePage::menuBarRow() const {
    const bool visible = menuBarSwitch();
    // While an error is published it replaces the visible or hidden description. The row's active
    // flag still follows the published visibility.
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

// All four change handlers share one copy of `changed` and call it with no arguments.
concurrency::Subscription TavrinSettingsAppearancePage::observe(std::function<void()> changed) const {
    auto callback = std::make_shared<std::function<void()>>(std::move(changed));
    // The four subscriptions are held in one shared vector. Clearing it from the returned
    // subscription's cleanup ends all four together.
    auto subscriptions = std::make_shared<std::vector<concurrency::Subscription>>();
    subscriptions->push_back(
        dependencies_.state.appearanceMode().onDidChange([callback](TavrinAppearanceMode) { (*callback)(); }));
    subscriptions->push_back(dependencies_.menuBar.isVisible().onDidChange([callback](bool) { (*callback)(); }));
    subscriptions->push_back(dependencies_.menuBar.errorMessage().onDidChange(
        [callback](const std::optional<std::string>&) { (*callback)(); }));
    subscriptions->push_back(dependencies_.readyBar.showReadyBar().onDidChange([callback](bool) { (*callback)(); }));
    return concurrency::Subscription([subscriptions] { subscriptions->clear(); });
}

} // namespace orvane
