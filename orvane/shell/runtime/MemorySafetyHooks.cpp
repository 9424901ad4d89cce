/*
 * Builds the callbacks that tie the memory-safety controller to its session owner and to the
 * supervisor client. Every controller closure captures a weak pointer and locks it on each call,
 * so a callback that outlives the controller gives false or the unknown reason, or does nothing,
 * instead of touching a destroyed object. The owner's hooks come from the memory functions of the
 * owner role, and supervisorHandlers adds the owner's admission reevaluation behind the health
 * handler.
 */
#include "orvane/shell/runtime/MemorySafetyHooks.h"

namespace orvane {

std::function<bool()> MemorySafetyHooks::admissionProvider(Controller controller) {
    return [controller = std::move(controller)] {
        const auto strong = controller.lock();
        return strong && strong->permitsNewWork();
    };
}

std::function<MemoryAdmissionBlockReason()> MemorySafetyHooks::blockReasonProvider(Controller controller) {
    return [controller = std::move(controller)] {
        const auto strong = controller.lock();
        return strong ? strong->admissionBlockReason() : MemoryAdmissionBlockReason::unknown;
    };
}

void MemorySafetyHooks::connectOwner(AppMemorySafetyController& controller, Owner owner) {
    controller.setOnMitigation(memoryMitigation(owner));
    controller.setOnPersistentHardLimit(memoryTerminationCheck(owner));
    controller.setOnFinalizationDeadlineExceeded(memoryProtection(owner));
    controller.setOnDiagnosticEvent(memoryAdmissionReevaluation(std::move(owner)));
}

PublicReleaseMemorySupervisorClient::Handlers MemorySafetyHooks::supervisorHandlers(Controller controller, Owner owner,
                                                                                    std::uint64_t hardThreshold) {
    PublicReleaseMemorySupervisorClient::Handlers handlers;
    handlers.pressure = [controller](MemorySupervisorPressureLevel level) {
        const auto strong = controller.lock();
        // The supervisor's level is passed through its integer value; a value that
        // appMemoryPressureLevelFromRaw does not map is dropped, so an unrecognised level never
        // reaches the controller.
        const auto local = appMemoryPressureLevelFromRaw(static_cast<int>(level));
        if (strong && local)
            strong->applyExternalPressure(*local);
    };
    handlers.finalization = [controller](bool enforceDeadline) {
        const auto strong = controller.lock();
        return strong && strong->prepareForExternalTermination(enforceDeadline);
    };
    handlers.failure = [controller] {
        if (const auto strong = controller.lock())
            strong->markExternalSupervisorUnavailable();
    };
    // The reevaluation hook is built once, when the handlers are made, and captured by value; it
    // runs for every health event even when the controller is gone, always with the fixed
    // hardThreshold and no further values.
    handlers.health = [controller, reevaluate = memoryAdmissionReevaluation(std::move(owner)),
                       hardThreshold](MemorySafetyDiagnosticAction action) {
        if (const auto strong = controller.lock()) {
            if (action == MemorySafetyDiagnosticAction::helperMeasuredRecovery)
                strong->acknowledgeHelperMeasuredRecovery();
            else if (action == MemorySafetyDiagnosticAction::helperBound)
                strong->markExternalSupervisorBound(); // ignored once the helper is lost
        }
        reevaluate(action, std::nullopt, std::nullopt, hardThreshold);
    };
    return handlers;
}

} // namespace orvane
