#include "platform/linux/network/HostLookupFailures.h"

namespace orvane::platform::linux_host {

void HostLookupFailures::remember(const std::string& host, HttpError failure, concurrency::ContinuousInstant now) {
    // Stale entries go whenever a new one comes, so names that never come back do not pile up.
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.expiry <= now; });
    entries_.insert_or_assign(host, Entry{std::move(failure), now + keptFor_});
}

std::optional<HttpError> HostLookupFailures::recall(const std::string& host, concurrency::ContinuousInstant now) {
    auto found = entries_.find(host);
    if (found == entries_.end())
        return std::nullopt;
    if (found->second.expiry <= now) {
        entries_.erase(found);
        return std::nullopt;
    }
    return found->second.failure;
}

} // namespace orvane::platform::linux_host
