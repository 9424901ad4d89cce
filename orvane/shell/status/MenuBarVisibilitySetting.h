#pragma once

#include "concurrency/Published.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class PreferencesSuite;
}

// The user's choice to show the status item in the menu bar, which may hide it only while the application stays
// reachable otherwise (its Dock icon). It applies the stored choice once when launching finishes, and later changes
// from the settings page; it publishes whether the item is shown as its result and the message the page shows under
// the switch. The runtime gives it the owner's apply and the can-hide rule (StatusItemHelpers.h). Main thread only.
class MenuBarVisibilitySetting {
public:
    static constexpr std::string_view kUpdateFailedMessage =
        "Не удалось обновить значок Tavrin в строке меню. Текущее состояние не изменилось; откройте Tavrin повторным "
        "запуском и попробуйте ещё раз.";
    static constexpr std::string_view kCannotHideMessage =
        "Значок Tavrin нельзя скрыть, пока приложение нельзя открыть повторным запуском.";
    static constexpr std::string_view kRestoreFailedMessage =
        "Не удалось восстановить значок Tavrin в строке меню. Tavrin повторит попытку после следующего запуска.";

    // Shows (true) or hides the status item; false when that failed.
    using ApplyVisibility = std::function<bool(bool visible)>;
    using CanHideStatusItem = std::function<bool()>;

    MenuBarVisibilitySetting(platform::PreferencesSuite& defaults, ApplyVisibility applyVisibility,
                             CanHideStatusItem canHideStatusItem);

    concurrency::Published<bool> isVisible{false};
    concurrency::Published<std::optional<std::string>> errorMessage;

    // Applies the stored choice (show when none is stored); once. A stored "hide" that is not allowed is replaced by
    // "show".
    void activate();
    // The user's change; ignored before `activate`.
    void setVisible(bool visible);
    bool hasActivated() const { return hasActivated_; }

private:
    platform::PreferencesSuite& defaults_;
    ApplyVisibility applyVisibility_;
    CanHideStatusItem canHideStatusItem_;
    bool hasActivated_ = false;
};

} // namespace orvane
