/*
 * Forwards each role call to the dictation session coordinator through a weak pointer that is
 * locked afresh per call, so these roles do not keep the coordinator alive between calls. When the
 * lock fails, queries fall back to a fixed answer and commands are dropped. With a live
 * coordinator, reads come from its published statuses or its own predicates.
 */
#include "orvane/shell/runtime/SessionCoordinatorRoles.h"

#include "orvane/session/coordinator/DictationSessionCoordinator.h"

namespace orvane {

MicrophonePermissionStatus SessionCoordinatorRoles::microphonePermissionStatus() const {
    const auto coordinator = coordinator_.lock();
    // The published value is read at call time; without a coordinator the answer is notDetermined,
    // not denied.
    return coordinator ? coordinator->published().microphonePermissionStatus.get()
                       : MicrophonePermissionStatus::notDetermined;
}

bool SessionCoordinatorRoles::accessibilityPermissionGranted() const {
    const auto coordinator = coordinator_.lock();
    // Only the granted status counts; any other published status, like a missing coordinator,
    // answers false.
    return coordinator &&
           coordinator->published().accessibilityPermissionStatus.get() == AccessibilityPermissionStatus::granted;
}

bool SessionCoordinatorRoles::isHotkeyActivationAllowed() const {
    const auto coordinator = coordinator_.lock();
    return coordinator && coordinator->hotkeyActivationAllowed();
}

bool SessionCoordinatorRoles::isHotkeyMonitorStarted() const {
    const auto coordinator = coordinator_.lock();
    return coordinator && coordinator->hotkeyMonitorStarted();
}

void SessionCoordinatorRoles::setHotkeyActivationAllowed(bool allowed, std::string_view source) {
    if (const auto coordinator = coordinator_.lock())
        coordinator->setHotkeyActivationAllowed(allowed, source);
}

void SessionCoordinatorRoles::refreshHotkeyMonitor(std::string_view source) {
    if (const auto coordinator = coordinator_.lock())
        coordinator->refreshHotkeyMonitor(source);
}

void SessionCoordinatorRoles::applyMemoryPressure(AppMemoryPressureLevel level) {
    if (const auto coordinator = coordinator_.lock())
        coordinator->applyMemoryPressure(level);
}

bool SessionCoordinatorRoles::isReadyForMemoryExit() {
    const auto coordinator = coordinator_.lock();
    // A missing coordinator answers false, so a memory exit is not reported as ready without one.
    return coordinator && coordinator->isSafeToTerminateUnderMemoryLimit();
}

bool SessionCoordinatorRoles::abandonWorkForMemoryExit() {
    const auto coordinator = coordinator_.lock();
    // The result is whatever protectRecoverableRecordings reports; without a coordinator, the
    // answer is false.
    return coordinator && coordinator->protectRecoverableRecordings();
}

void SessionCoordinatorRoles::reevaluateMemoryAdmission(MemorySafetyDiagnosticAction action,
                                                        std::optional<std::uint64_t> footprint,
                                                        std::optional<std::uint64_t> peak,
                                                        std::uint64_t hardThreshold) {
    if (const auto coordinator = coordinator_.lock())
        coordinator->reevaluateMemoryAdmission(action, footprint, peak, hardThreshold);
}

bool SessionCoordinatorRoles::mountHistory(const std::string& accessToken) {
    const auto coordinator = coordinator_.lock();
    return coordinator && coordinator->mountHistory(accessToken);
}

void SessionCoordinatorRoles::unmountHistory() {
    // The history role's unmount is routed to the coordinator's account-state teardown.
    if (const auto coordinator = coordinator_.lock())
        coordinator->unmountAccountState();
}

} // namespace orvane
