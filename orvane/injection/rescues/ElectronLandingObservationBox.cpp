/*
 * Turns one observation box into its ten diagnostic fields, printing the per-tick durations as a
 * comma-separated list and each first-seen tick as its index or "none".
 */
#include "orvane/injection/rescues/ElectronLandingObservationBox.h"

#include <string>

namespace orvane {
namespace {

// An absent tick means the condition was never seen in any tick run, so it prints as "none"
// instead of a number.
std::string observationTickText(const std::optional<int>& tick) {
    return tick ? std::to_string(*tick) : std::string("none");
}

} // namespace

DiagnosticFields ElectronLandingObservationBox::telemetryFields() const {
    std::string ticks;
    for (const auto ms : perTickMs) {
        // The comma goes only between entries, so {12, 30} becomes "12,30"; with no ticks the
        // string stays empty and the field below reports "none".
        ticks += (ticks.empty() ? "" : ",") + std::to_string(ms);
    }
    return {
        {"elp_obs", "ran"},
        {"elp_obs_ticks", std::to_string(ticksRun)},
        {"elp_obs_ms", std::to_string(totalMs)},
        {"elp_obs_tick_ms", ticks.empty() ? std::string("none") : ticks},
        {"elp_obs_candidate_contains", observationTickText(candidateContainsAtTick)},
        {"elp_obs_candidate_growth", observationTickText(candidateGrowthAtTick)},
        {"elp_obs_focused_contains", observationTickText(focusedContainsAtTick)},
        {"elp_obs_focused_growth", observationTickText(focusedGrowthAtTick)},
        {"elp_obs_candidate_readable_ticks", std::to_string(candidateReadableTicks)},
        {"elp_obs_focused_readable_ticks", std::to_string(focusedReadableTicks)},
    };
}

} // namespace orvane
