/*
 * Applies the stored appearance at most once. A call made while there is no provider, or while the
 * provider returns no application, leaves the flag unset, so a later call can still apply it.
 */
#include "orvane/shell/runtime/TavrinAppearanceLaunchController.h"

#include "platform/Application.h"
#include "platform/Preferences.h"

namespace orvane {

void TavrinAppearanceLaunchController::applyStoredPreferenceIfNeeded(const platform::PreferencesSuite& defaults) {
    if (didApplyStoredPreference_)
        return;
    platform::Application* application = applicationProvider_ ? applicationProvider_() : nullptr;
    if (!application)
        return;
    applyAppearanceMode(storedTavrinAppearanceMode(defaults), *application);
    didApplyStoredPreference_ = true;
}

} // namespace orvane
