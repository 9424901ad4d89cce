/*
 * Keeps a short history of this application's own activation requests, dropping the oldest past
 * the limit. A frontmost-change sample counts as its own when a matching pid was requested shortly
 * before it.
 */
#include "orvane/injection/routes/SelfActivationLog.h"

#include <algorithm>

namespace orvane {

void SelfActivationLog::recordSelfActivation(std::int32_t pid, double uptimeSeconds) {
    entries_.push_back({uptimeSeconds, pid});
    while (entries_.size() > kMaximumEntries) {
        entries_.pop_front();
    }
}

bool SelfActivationLog::isSelfActivation(const FrontmostActivationSample& sample) const {
    return std::ranges::any_of(entries_, [&](const Entry& entry) {
        return entry.pid == sample.pid && entry.uptimeSeconds <= sample.uptimeSeconds &&
               sample.uptimeSeconds - entry.uptimeSeconds <= kAttributionWindowSeconds;
    });
}

} // namespace orvane
