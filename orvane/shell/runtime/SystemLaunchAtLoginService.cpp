/*
 * Adapts the platform's login-item service to the settings' launch-at-login interface. The status
 * is translated from the raw value, and a failed register or unregister result is thrown as its
 * error.
 */
#include "orvane/shell/runtime/SystemLaunchAtLoginService.h"

#include "platform/LoginItems.h"

namespace orvane {

LaunchAtLoginStatus SystemLaunchAtLoginService::status() const {
    return launchAtLoginStatusFromRaw(service_.statusRawValue());
}

void SystemLaunchAtLoginService::registerItem() {
    if (auto result = service_.registerItem(); !result)
        throw result.error();
}

void SystemLaunchAtLoginService::unregisterItem() {
    if (auto result = service_.unregisterItem(); !result)
        throw result.error();
}

void SystemLaunchAtLoginService::openSystemSettingsLoginItems() {
    service_.openSystemSettingsLoginItems();
}

} // namespace orvane
