/*
 * Declares an adapter that keeps a reference to the platform's login-item service, which must
 * outlive it, and offers that service through the launch-at-login interface.
 */
#pragma once

#include "orvane/settings/LaunchAtLoginServicing.h"

namespace orvane {
namespace platform {
class LoginItems;
}

// The system's login item of the application itself.
class SystemLaunchAtLoginService final : public LaunchAtLoginServicing {
public:
    explicit SystemLaunchAtLoginService(platform::LoginItems& service) : service_(service) {}

    LaunchAtLoginStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;
    void openSystemSettingsLoginItems() override;

private:
    platform::LoginItems& service_;
};

} // namespace orvane
