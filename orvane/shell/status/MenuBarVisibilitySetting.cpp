#include "orvane/shell/status/MenuBarVisibilitySetting.h"

#include "orvane/shell/status/StatusItemHelpers.h"
#include "platform/Preferences.h"

#include <utility>

namespace orvane {

MenuBarVisibilitySetting::MenuBarVisibilitySetting(platform::PreferencesSuite& defaults,
                                                   ApplyVisibility applyVisibility, CanHideStatusItem canHideStatusItem)
    : defaults_(defaults), applyVisibility_(std::move(applyVisibility)),
      canHideStatusItem_(std::move(canHideStatusItem)) {}

void MenuBarVisibilitySetting::activate() {
    if (std::exchange(hasActivated_, true))
        return;
    const bool preference = readShowInMenuBar(defaults_);
    if (preference || canHideStatusItem_()) {
        if (applyVisibility_(preference))
            isVisible = preference;
        else
            errorMessage = std::string(kUpdateFailedMessage);
        return;
    }
    // Hidden and unreachable is no choice: the item comes back, and so it will at the next launch even if showing it
    // fails now. A refused write leaves the next launch to correct it again.
    static_cast<void>(defaults_.set(kShowInMenuBarKey, true));
    if (applyVisibility_(true)) {
        isVisible = true;
        errorMessage = std::string(kCannotHideMessage);
    } else {
        errorMessage = std::string(kRestoreFailedMessage);
    }
}

void MenuBarVisibilitySetting::setVisible(bool visible) {
    if (!hasActivated_)
        return;
    if (!visible && !canHideStatusItem_()) {
        errorMessage = std::string(kCannotHideMessage);
        return;
    }
    if (visible == isVisible.get() && !errorMessage.get())
        return;
    if (!applyVisibility_(visible)) {
        errorMessage = std::string(kUpdateFailedMessage);
        return;
    }
    static_cast<void>(defaults_.set(kShowInMenuBarKey, visible));
    isVisible = visible;
    errorMessage = std::nullopt;
}

} // namespace orvane
