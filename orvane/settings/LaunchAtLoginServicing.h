#pragma once

#include "orvane/settings/LaunchAtLoginStatus.h"

namespace orvane {

// The login-item service the launch-at-login controller drives.
class LaunchAtLoginServicing {
public:
    virtual ~LaunchAtLoginServicing() = default;
    virtual LaunchAtLoginStatus status() const = 0;
    // Both throw the system's refusal (platform::LoginItemError).
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    virtual void openSystemSettingsLoginItems() = 0;
};

} // namespace orvane
