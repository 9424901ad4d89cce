/*
 * Converts the appearance mode to and from its stored text, and into the application's appearance
 * override. Raw values are matched exactly against each mode. The stored preference falls back to
 * system when the key is absent, not text, or unknown. System maps to no override, so the platform
 * decides.
 */
#include "orvane/hud/TavrinAppearanceMode.h"

#include "platform/Preferences.h"

#include <string>

namespace orvane {

std::string_view rawValue(TavrinAppearanceMode mode) {
    switch (mode) {
    case TavrinAppearanceMode::system:
        return "system";
    case TavrinAppearanceMode::light:
        return "light";
    case TavrinAppearanceMode::dark:
        return "dark";
    }
    // Reached only when `mode` holds a value outside the enumerators; such a value reads as
    // system.
    return "system";
}

std::optional<TavrinAppearanceMode> tavrinAppearanceMode(std::string_view text) {
    // A linear search over the three modes with an exact comparison, so "Dark" or " dark" gives
    // none.
    for (const TavrinAppearanceMode mode : kTavrinAppearanceModes)
        if (rawValue(mode) == text)
            return mode;
    return std::nullopt;
}

TavrinAppearanceMode storedTavrinAppearanceMode(const platform::PreferencesSuite& defaults) {
    const auto stored = defaults.object(kTavrinAppearanceModeKey);
    const std::string* text = stored ? stored->asString() : nullptr;
    return text ? tavrinAppearanceMode(*text).value_or(TavrinAppearanceMode::system) : TavrinAppearanceMode::system;
}

std::optional<platform::Appearance> appearanceOverride(TavrinAppearanceMode mode) {
    switch (mode) {
    case TavrinAppearanceMode::light:
        return platform::Appearance::aqua;
    case TavrinAppearanceMode::dark:
        return platform::Appearance::darkAqua;
    case TavrinAppearanceMode::system:
        break;
    }
    return std::nullopt;
}

void applyAppearanceMode(TavrinAppearanceMode mode, platform::Application& application) {
    application.setAppearanceOverride(appearanceOverride(mode));
}

} // namespace orvane
