/*
 * Applies the stored appearance mode once: "light" and "dark" pick the two fixed appearances, and
 * any other value clears the override. Without an application yet, nothing is marked applied, so a
 * later call tries again.
 */
#include "orvane/shell/TavrinAppearanceLaunchController.h"

#include "platform/Application.h"
#include "platform/Preferences.h"

#include <optional>

namespace orvane {

namespace {

std::optional<platform::Appearance> storedAppearance(const platform::PreferencesSuite& defaults) {
    const auto stored = defaults.object(kAppearanceModeKey);
    // A missing key or a non-string value gives a null mode, and so no override.
    const std::string* mode = stored ? stored->asString() : nullptr;
    if (mode && *mode == "light")
        return platform::Appearance::aqua;
    if (mode && *mode == "dark")
        return platform::Appearance::darkAqua;
    return std::nullopt; // "system", and every value that is not one of the three raw values
}

} // namespace

void TavrinAppearanceLaunchController::applyStoredPreferenceIfNeeded(const platform::PreferencesSuite& defaults) {
    if (didApplyStoredPreference_)
        return;
    platform::Application* application = applicationProvider_ ? applicationProvider_() : nullptr;
    if (!application)
        return;
    application->setAppearanceOverride(storedAppearance(defaults));
    didApplyStoredPreference_ = true;
}

} // namespace orvane
