#pragma once

#include "orvane/diagnostics/evidence/DiagnosticObservation.h"

#include <cstddef>
#include <vector>

namespace orvane {

// The running launch's observations in recording order: none older than 7 days, at most 1,024 (the oldest go first).
class LaunchObservationLog {
public:
    static constexpr std::size_t kCapacity = 1'024;
    static constexpr std::chrono::seconds kRetention{604'800};

    // Drops what has aged out at `observation.at`, makes room, then appends.
    void append(DiagnosticObservation observation);

    const std::vector<DiagnosticObservation>& observations() const { return observations_; }
    bool empty() const { return observations_.empty(); }
    bool isFull() const { return observations_.size() == kCapacity; }

private:
    std::vector<DiagnosticObservation> observations_;
};

} // namespace orvane
