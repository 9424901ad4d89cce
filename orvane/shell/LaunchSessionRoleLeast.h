#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/shell/SessionRoles.h"
#include "platform/Log.h"

namespace orvane {
namespace platform {
class Permissions;
}
class GlobalHotkeyMonitor;

// The least form of the session's launch role, for as long as the graph has no session coordinator: the permissions
// come straight from the permissions port, and the hotkey monitor is started with the selected shortcut while
// activation is allowed (its events reach nobody yet). Every refresh is logged with its source. Main thread only.
class LaunchSessionRoleLeast final : public LaunchSessionRole {
public:
    LaunchSessionRoleLeast(platform::Permissions& permissions, GlobalHotkeyMonitor& monitor, ChannelDefaults& defaults,
                           platform::Logger logger)
        : permissions_(permissions), monitor_(monitor), defaults_(defaults), logger_(std::move(logger)) {}

    MicrophonePermissionStatus microphonePermissionStatus() const override;
    bool accessibilityPermissionGranted() const override;
    bool isHotkeyActivationAllowed() const override { return activationAllowed_; }
    bool isHotkeyMonitorStarted() const override { return monitorStarted_; }
    void setHotkeyActivationAllowed(bool allowed, std::string_view source) override;
    void refreshHotkeyMonitor(std::string_view source) override;

private:
    void startMonitor(bool forceReinstall);

    platform::Permissions& permissions_;
    GlobalHotkeyMonitor& monitor_;
    ChannelDefaults& defaults_;
    platform::Logger logger_;
    bool activationAllowed_ = false;
    bool monitorStarted_ = false;
};

} // namespace orvane
