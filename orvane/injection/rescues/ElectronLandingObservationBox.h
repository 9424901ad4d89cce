#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

// What the short observation after an Electron paste saw, tick by tick: when the candidate composer and the focused
// element first showed the pasted text (or grew by its length), and how many ticks they answered at all. One per
// observed paste; main thread.
struct ElectronLandingObservationBox {
    int ticksRun = 0;
    std::vector<std::int64_t> perTickMs;
    std::int64_t totalMs = 0;
    std::optional<int> candidateContainsAtTick = std::nullopt;
    std::optional<int> candidateGrowthAtTick = std::nullopt;
    std::optional<int> focusedContainsAtTick = std::nullopt;
    std::optional<int> focusedGrowthAtTick = std::nullopt;
    int candidateReadableTicks = 0;
    int focusedReadableTicks = 0;
    bool completed = false;

    // The ten "elp_obs" fields.
    DiagnosticFields telemetryFields() const;
};

} // namespace orvane
