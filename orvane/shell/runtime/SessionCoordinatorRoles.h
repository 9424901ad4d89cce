#pragma once

#include "orvane/shell/runtime/SessionRoles.h"

#include <memory>

namespace orvane {

class DictationSessionCoordinator;

// The session coordinator in the three roles the runtime asks of it: launch completion, memory safety's owner and the
// history account adapter's mount. Holds the coordinator weakly: once it is gone every answer is the neutral one (the
// microphone not determined, no accessibility, activation not allowed, false to the exit questions and the mount) and
// every request does nothing. Main thread only.
class SessionCoordinatorRoles final : public LaunchSessionRole, public MemorySafetyOwnerRole, public HistoryMountRole {
public:
    explicit SessionCoordinatorRoles(std::weak_ptr<DictationSessionCoordinator> coordinator)
        : coordinator_(std::move(coordinator)) {}

    // LaunchSessionRole: the statuses the session publishes, and its onboarding gate.
    MicrophonePermissionStatus microphonePermissionStatus() const override;
    bool accessibilityPermissionGranted() const override;
    bool isHotkeyActivationAllowed() const override;
    bool isHotkeyMonitorStarted() const override;
    void setHotkeyActivationAllowed(bool allowed, std::string_view source) override;
    void refreshHotkeyMonitor(std::string_view source) override;

    // MemorySafetyOwnerRole: the mitigation per level, whether the process may end now, and the protective stop of
    // unfinished cloud work before a forced end.
    void applyMemoryPressure(AppMemoryPressureLevel level) override;
    bool isReadyForMemoryExit() override;
    bool abandonWorkForMemoryExit() override;
    void reevaluateMemoryAdmission(MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                   std::optional<std::uint64_t> peak, std::uint64_t hardThreshold) override;

    // HistoryMountRole: the session mounts the account and tears down what belonged to the previous one.
    bool mountHistory(const std::string& accessToken) override;
    void unmountHistory() override;

private:
    std::weak_ptr<DictationSessionCoordinator> coordinator_;
};

} // namespace orvane
