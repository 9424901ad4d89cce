#include "orvane/settings/LaunchAtLoginController.h"

#include "concurrency/Error.h"

namespace orvane {
namespace {

std::string_view launchAtLoginFailureDetail(LaunchAtLoginStatus status) {
    switch (status) {
    case LaunchAtLoginStatus::notRegistered:
        return "Tavrin осталась незарегистрированной.";
    case LaunchAtLoginStatus::enabled:
        return "Linux по-прежнему считает автозапуск включённым.";
    case LaunchAtLoginStatus::requiresApproval:
        return "Регистрация по-прежнему ожидает разрешения в Login Items.";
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
    return *status == LaunchAtLoginStatus::enabled || *status == LaunchAtLoginStatus::requiresApproval;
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
    if (*isChanging || *status == LaunchAtLoginStatus::unknown)
        return;
    errorMessage = std::nullopt;
    isChanging = true;

    std::optional<std::string> thrown;
    const LaunchAtLoginStatus current = service_->status();
    try {
        if (wanted && (current == LaunchAtLoginStatus::notRegistered || current == LaunchAtLoginStatus::notFound))
            service_->registerItem();
        if (!wanted && (current == LaunchAtLoginStatus::enabled || current == LaunchAtLoginStatus::requiresApproval))
            service_->unregisterItem();
    } catch (const Error& error) {
        thrown = error.message();
    }

    status = service_->status();
    const bool succeeded =
        wanted ? isEnabled()
               : (*status == LaunchAtLoginStatus::notRegistered || *status == LaunchAtLoginStatus::notFound);
    if (!succeeded)
        errorMessage = thrown ? *thrown : failureMessage(wanted, *status);
    if (wanted && *status == LaunchAtLoginStatus::requiresApproval)
        service_->openSystemSettingsLoginItems();
    isChanging = false;
}

std::string LaunchAtLoginController::failureMessage(bool enabling, LaunchAtLoginStatus status) {
    std::string message = "Не удалось ";
    message += enabling ? "зарегистрировать" : "отключить автозапуск для";
    message += " Tavrin. ";
    message += launchAtLoginFailureDetail(status);
    return message;
}

} // namespace orvane
