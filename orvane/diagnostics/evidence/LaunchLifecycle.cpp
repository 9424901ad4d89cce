/*
 * Gives each launch end reason its stored wire text and its log case name from one table, and
 * reads a wire text back into a reason.
 */
#include "orvane/diagnostics/evidence/LaunchLifecycle.h"

#include <array>
#include <utility>

namespace orvane {
namespace {

struct LaunchEndReasonNames {
    LaunchEndReason reason;
    std::string_view raw;
    std::string_view caseName;
};

// The rows must stay in enumeration order, because namesOf indexes this array by the enumerator's
// underlying value. A reordered row or enumerator would hand back another reason's names.
constexpr std::array<LaunchEndReasonNames, 5> kLaunchEndReasonNames = {{
    {LaunchEndReason::userQuit, "user_quit", "userQuit"},
    {LaunchEndReason::memoryController, "memory_controller", "memoryController"},
    {LaunchEndReason::duplicateInstance, "duplicate_instance", "duplicateInstance"},
    {LaunchEndReason::launchReadinessTimeout, "launch_readiness_timeout", "launchReadinessTimeout"},
    {LaunchEndReason::redirect, "redirect", "redirect"},
}};

const LaunchEndReasonNames& namesOf(LaunchEndReason reason) {
    // For example, memoryController has underlying value 1, so it gets row 1: "memory_controller".
    return kLaunchEndReasonNames[static_cast<std::size_t>(std::to_underlying(reason))];
}

} // namespace

std::string_view rawValue(LaunchEndReason reason) {
    return namesOf(reason).raw;
}

std::string_view caseName(LaunchEndReason reason) {
    return namesOf(reason).caseName;
}

std::optional<LaunchEndReason> launchEndReasonFromRaw(std::string_view raw) {
    // This is a linear scan over the five rows. Any difference in case or spelling gives none.
    for (const auto& names : kLaunchEndReasonNames) {
        if (names.raw == raw) {
            return names.reason;
        }
    }
    return std::nullopt;
}

} // namespace orvane
