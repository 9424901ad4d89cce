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
    controller.setOnMitigation([owner](AppMemoryPressureLevel level) {
        if (auto role = owner())
            role->applyMemoryPressure(level);
    });
    controller.setOnPersistentHardLimit([owner] {
        auto role = owner();
        return role && role->isReadyForMemoryExit();
    });
    controller.setOnFinalizationDeadlineExceeded([owner] {
        auto role = owner();
        return role && role->abandonWorkForMemoryExit();
    });
    controller.setOnDiagnosticEvent([owner](MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                            std::optional<std::uint64_t> peak, std::uint64_t hardThreshold) {
        if (auto role = owner())
            role->reevaluateMemoryAdmission(action, footprint, peak, hardThreshold);
    });
}

PublicReleaseMemorySupervisorClient::Handlers MemorySafetyHooks::supervisorHandlers(Controller controller, Owner owner,
                                                                                    std::uint64_t hardThreshold) {
    PublicReleaseMemorySupervisorClient::Handlers handlers;
    handlers.pressure = [controller](MemorySupervisorPressureLevel level) {
        const auto strong = controller.lock();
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
    handlers.health = [controller, owner = std::move(owner), hardThreshold](MemorySafetyDiagnosticAction action) {
        if (const auto strong = controller.lock()) {
            if (action == MemorySafetyDiagnosticAction::helperMeasuredRecovery)
                strong->acknowledgeHelperMeasuredRecovery();
            else if (action == MemorySafetyDiagnosticAction::helperBound)
                strong->markExternalSupervisorBound(); // ignored once the helper is lost
        }
        if (auto role = owner())
            role->reevaluateMemoryAdmission(action, std::nullopt, std::nullopt, hardThreshold);
    };
    return handlers;
}

} // namespace orvane
