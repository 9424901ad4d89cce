/*
 * Keeps failed host lookups with an expiry and a generation number, all under one mutex. Each new
 * failure takes the next generation, so a session that noted the generation when it opened recalls
 * only failures made after that.
 */
#include "platform/linux/network/HostLookupFailures.h"

namespace orvane::platform::linux_host {

HostLookupFailures::Generation HostLookupFailures::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void HostLookupFailures::remember(const std::string& host, HttpError failure, concurrency::ContinuousInstant now) {
    std::lock_guard lock(mutex_);
    // Stale entries go whenever a new one comes, so names that never come back do not pile up.
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.expiry <= now; });
    // The pre-incremented counter gives every remembered failure a distinct, rising generation,
    // starting at 1.
    entries_.insert_or_assign(host, Entry{std::move(failure), now + keptFor_, ++generation_});
}

void HostLookupFailures::forget(const std::string& host) {
    std::lock_guard lock(mutex_);
    entries_.erase(host);
}

std::optional<HttpError> HostLookupFailures::recall(const std::string& host, concurrency::ContinuousInstant now,
                                                    Generation madeAt) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(host);
    if (found == entries_.end())
        return std::nullopt;
    if (found->second.expiry <= now) {
        entries_.erase(found);
        return std::nullopt;
    }
    // Example: a session that opened at generation 3 ignores a failure stored as 3, but sees one
    // stored as 4. The default madeAt of 0 accepts any fresh failure.
    if (found->second.generation <= madeAt)
        return std::nullopt;
    return found->second.failure;
}

} // namespace orvane::platform::linux_host
