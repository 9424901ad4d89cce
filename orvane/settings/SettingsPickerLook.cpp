/*
 * Chooses a picker row's checkmark, title and fill colours by hover state.
 */
#include "orvane/settings/SettingsPickerLook.h"

namespace orvane {

SettingsPickerRowColors settingsPickerRowColors(bool hovering) {
    if (hovering)
        return {"white", "white", "accent"};
    return {"accent", "textPrimary", std::nullopt};
}

} // namespace orvane
