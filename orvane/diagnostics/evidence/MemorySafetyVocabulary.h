#pragma once

#include <optional>
#include <string_view>

namespace orvane {

// What the memory watch reports to its owner; the name is the event's name in the owner's trace. The "helper_"
// events come from the supervisor client and the launch-time receipt check.
enum class MemorySafetyDiagnosticAction {
    periodicSample,
    measuredHard,
    measuredRecovery,
    samplerDegraded,
    samplerRecovered,
    mainActorDelayed,
    externalMeasuredHard,
    externalUnavailable,
    helperHeartbeatStale,
    helperHeartbeatRecovered,
    helperBound,
    helperFirstHeartbeat,
    helperSamplerDegraded,
    helperSamplerRecovered,
    helperMeasuredRecovery,
    externalLostLocalRecovery,
    helperRecoveryReceipt,
    controlledExit,
};

std::string_view memorySafetyDiagnosticActionName(MemorySafetyDiagnosticAction action);
std::optional<MemorySafetyDiagnosticAction> memorySafetyDiagnosticActionNamed(std::string_view name);

// Why a new dictation is refused for memory: the local watch, the supervisor helper, both, or neither known.
enum class MemoryAdmissionBlockReason { localHard, externalHard, both, unknown };

std::string_view memoryAdmissionBlockReasonName(MemoryAdmissionBlockReason reason);

} // namespace orvane
