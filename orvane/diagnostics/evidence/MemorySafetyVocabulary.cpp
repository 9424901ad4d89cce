/*
 * Names the memory watch's diagnostic actions for its trace in both directions, and names the
 * reasons a dictation is refused for memory. Action names live in an array indexed by the
 * enumerator's value, while block reasons use a switch.
 */
#include "orvane/diagnostics/evidence/MemorySafetyVocabulary.h"

#include <array>
#include <cstddef>

namespace orvane {

namespace {

// The names follow the enumeration's order exactly, since the enumerator's value is the index. For
// example, mainActorDelayed, the sixth enumerator, is index 5: "main_actor_delayed".
constexpr std::array<std::string_view, 18> kMemoryDiagnosticActionNames = {
    "periodic_sample",
    "measured_hard",
    "measured_recovery",
    "sampler_degraded",
    "sampler_recovered",
    "main_actor_delayed",
    "external_measured_hard",
    "external_unavailable",
    "helper_heartbeat_stale",
    "helper_heartbeat_recovered",
    "helper_bound",
    "helper_first_heartbeat",
    "helper_sampler_degraded",
    "helper_sampler_recovered",
    "helper_measured_recovery",
    "external_lost_local_recovery",
    "helper_recovery_receipt",
    "controlled_exit",
};
// Stops the build when the number of names differs from the number of enumerators up to
// controlledExit.
static_assert(static_cast<std::size_t>(MemorySafetyDiagnosticAction::controlledExit) + 1 ==
              kMemoryDiagnosticActionNames.size());

} // namespace

std::string_view memorySafetyDiagnosticActionName(MemorySafetyDiagnosticAction action) {
    const auto index = static_cast<std::size_t>(action);
    // A value outside the enumeration, such as one cast from an integer, gives an empty view
    // instead of indexing past the array.
    return index < kMemoryDiagnosticActionNames.size() ? kMemoryDiagnosticActionNames[index] : std::string_view();
}

std::optional<MemorySafetyDiagnosticAction> memorySafetyDiagnosticActionNamed(std::string_view name) {
    // The comparison is exact, and the matching index converts straight back to the enumerator.
    // Unknown names give none.
    for (std::size_t index = 0; index < kMemoryDiagnosticActionNames.size(); ++index) {
        if (kMemoryDiagnosticActionNames[index] == name)
            return static_cast<MemorySafetyDiagnosticAction>(index);
    }
    return std::nullopt;
}

std::string_view memoryAdmissionBlockReasonName(MemoryAdmissionBlockReason reason) {
    switch (reason) {
    case MemoryAdmissionBlockReason::localHard:
        return "local_hard";
    case MemoryAdmissionBlockReason::externalHard:
        return "external_hard";
    case MemoryAdmissionBlockReason::both:
        return "both";
    case MemoryAdmissionBlockReason::unknown:
        return "unknown";
    }
    // Reached only for a value outside the four enumerators, which falls back to "unknown".
    return "unknown";
}

} // namespace orvane
