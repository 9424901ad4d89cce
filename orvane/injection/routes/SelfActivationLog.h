#pragma once

#include "orvane/injection/targeting/FrontmostActivationTracker.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace orvane {

// The applications this application brought forward itself (before a delivery or a replayed paste), so that the
// release anchor does not take the activation for a move by the user. One per process, owned by the composition root
// and handed to the injection service as its own-activation recorder. Main thread.
class SelfActivationLog {
public:
    struct Entry {
        double uptimeSeconds = 0;
        std::int32_t pid = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr std::size_t kMaximumEntries = 16;
    // How long after an own activation request the platform's activation counts as ours.
    static constexpr double kAttributionWindowSeconds = 3.0;

    // Called right before asking the application `pid` to activate itself; keeps the newest 16 entries.
    void recordSelfActivation(std::int32_t pid, double uptimeSeconds);
    // True when this application asked `sample.pid` to activate at most 3.0 s before the sample (and not after it).
    bool isSelfActivation(const FrontmostActivationSample& sample) const;

    const std::deque<Entry>& entries() const { return entries_; }

private:
    std::deque<Entry> entries_;
};

} // namespace orvane
