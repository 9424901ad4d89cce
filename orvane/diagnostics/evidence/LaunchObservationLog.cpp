/*
 * Appends an observation after dropping entries past retention and trimming to capacity.
 */
#include "orvane/diagnostics/evidence/LaunchObservationLog.h"

namespace orvane {

void LaunchObservationLog::append(DiagnosticObservation observation) {
    // Age is measured from the new observation's own time, not from a clock.
    const auto oldestKept = observation.at - kRetention;
    std::erase_if(observations_, [&](const DiagnosticObservation& kept) { return kept.at < oldestKept; });
    if (observations_.size() >= kCapacity) {
        // Keeps the newest 1,023, so with the push the log holds exactly 1,024.
        observations_.erase(observations_.begin(), observations_.end() - static_cast<std::ptrdiff_t>(kCapacity - 1));
    }
    observations_.push_back(observation);
}

} // namespace orvane
