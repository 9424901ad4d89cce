#pragma once

#include "orvane/capture/MicrophonePermission.h"
#include "orvane/diagnostics/evidence/AppMemoryPressureLevel.h"
#include "orvane/diagnostics/evidence/MemorySafetyVocabulary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// What the runtime asks of the dictation session, one narrow role per caller. The session coordinator implements
// them; until it is part of the graph, launching uses a stand-in and the other roles stay empty (their callers then
// answer neutrally). Main thread only.

// Launch completion: the permissions the initial setup decides on, and whether the hotkey may start a dictation.
class LaunchSessionRole {
public:
    virtual ~LaunchSessionRole() = default;
    virtual MicrophonePermissionStatus microphonePermissionStatus() const = 0;
    virtual bool accessibilityPermissionGranted() const = 0;
    virtual bool isHotkeyActivationAllowed() const = 0;
    virtual bool isHotkeyMonitorStarted() const = 0;
    // Withdrawing stops the hotkey monitor (onboarding not complete); allowing starts it unless it already runs.
    virtual void setHotkeyActivationAllowed(bool allowed, std::string_view source) = 0;
    // Re-reads the permissions and (re)starts the hotkey monitor with the selected shortcut when activation is allowed.
    virtual void refreshHotkeyMonitor(std::string_view source) = 0;
};

// Memory safety's owner: mitigation at each new pressure level, the two answers before a controlled exit, and the
// admission state the session shows.
class MemorySafetyOwnerRole {
public:
    virtual ~MemorySafetyOwnerRole() = default;
    virtual void applyMemoryPressure(AppMemoryPressureLevel level) = 0;
    virtual bool isReadyForMemoryExit() = 0;
    virtual bool abandonWorkForMemoryExit() = 0;
    virtual void reevaluateMemoryAdmission(MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                           std::optional<std::uint64_t> peak, std::uint64_t hardThreshold) = 0;
};

// The history account adapter's mount and unmount, which go through the session so that it resets what belongs to the
// account.
class HistoryMountRole {
public:
    virtual ~HistoryMountRole() = default;
    virtual bool mountHistory(const std::string& accessToken) = 0;
    virtual void unmountHistory() = 0;
};

} // namespace orvane
