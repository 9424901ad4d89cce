/*
 * Drives the login item through the service and mirrors the outcome into the published status,
 * isChanging and errorMessage. setEnabled reads the status before and after acting and judges
 * success from the final status alone. A failure becomes either the system's thrown message or a
 * composed Russian sentence.
 */
#include "orvane/settings/LaunchAtLoginController.h"

#include "concurrency/Error.h"

namespace orvane {
namespace {

// Gives the second sentence of a failure message for each status; unknown falls through to the
// text after the switch.
std::string_view launchAtLoginFailureDetail(LaunchAtLoginStatus status) {
    switch (status) {
    case LaunchAtLoginStatus::notRegistered:
        return "Tavrin осталась незарегистрированной.";
    case LaunchAtLoginStatus::enabled:
        return "Linux по-прежнему считает автозапуск включённым.";
    case LaunchAtLoginStatus::requiresApproval:
        return "Автозапуск Tavrin по-прежнему выключен в настройках автозапуска Linux.";
    case LaunchAtLoginStatus::notFound:
        return "Linux не создал запись автозапуска для Tavrin.";
    case LaunchAtLoginStatus::unknown:
        break;
    }
    return "Linux вернул неизвестный статус автозапуска.";
}

} // namespace

LaunchAtLoginController::LaunchAtLoginController(std::unique_ptr<LaunchAtLoginServicing> service)
    : status(service->status()), service_(std::move(service)) {}

bool LaunchAtLoginController::isEnabled() const {
    return *status == LaunchAtLoginStatus::enabled;
}

void LaunchAtLoginController::openLoginItemsSettings() {
    service_->openSystemSettingsLoginItems();
}

void LaunchAtLoginController::refresh(bool clearingErrorOnChange) {
    const LaunchAtLoginStatus previous = *status;
    status = service_->status();
    if (clearingErrorOnChange && *status != previous)
        errorMessage = std::nullopt;
}

void LaunchAtLoginController::setEnabled(bool wanted) {
    // While a change is in progress, or while the cached status is unknown, the call leaves
    // everything untouched, the error message included.
    if (*isChanging || *status == LaunchAtLoginStatus::unknown)
        return;
    errorMessage = std::nullopt;
    isChanging = true;

    std::optional<std::string> thrown;
    // The status is read fresh from the service rather than taken from the cached value. Enabling
    // an item that is already enabled or awaiting approval calls nothing, yet it still counts as
    // success below.
    const LaunchAtLoginStatus current = service_->status();
    try {
        if (wanted && (current == LaunchAtLoginStatus::notRegistered || current == LaunchAtLoginStatus::notFound))
            service_->registerItem();
        // An item waiting for the user's approval starts nothing: there is nothing to turn off, and what waits may be
        // the user's own entry, which is not ours to remove.
        if (!wanted && current == LaunchAtLoginStatus::enabled)
            service_->unregisterItem();
    } catch (const Error& error) {
        // A thrown error is kept, not rethrown; whether it is shown depends on the status read
        // afterwards.
        thrown = error.message();
    }

    status = service_->status();
    // Enabling has done its part once the item is registered, even while it waits for the user's approval; disabling
    // once nothing starts at login.
    const bool succeeded =
        wanted ? (*status == LaunchAtLoginStatus::enabled || *status == LaunchAtLoginStatus::requiresApproval)
               : (*status == LaunchAtLoginStatus::notRegistered || *status == LaunchAtLoginStatus::notFound ||
                  *status == LaunchAtLoginStatus::requiresApproval);
    if (!succeeded)
        errorMessage = thrown ? *thrown : failureMessage(wanted, *status);
    // An item left waiting for approval sends the user to the system's login-item settings, even
    // though the change counts as done.
    if (wanted && *status == LaunchAtLoginStatus::requiresApproval)
        service_->openSystemSettingsLoginItems();
    isChanging = false;
}

// For example, enabling that ends in notFound yields "Не удалось зарегистрировать Tavrin. "
// followed by the notFound detail.
std::string LaunchAtLoginController::failureMessage(bool enabling, LaunchAtLoginStatus status) {
    std::string message = "Не удалось ";
    message += enabling ? "зарегистрировать" : "отключить автозапуск для";
    message += " Tavrin. ";
    message += launchAtLoginFailureDetail(status);
    return message;
}

} // namespace orvane
