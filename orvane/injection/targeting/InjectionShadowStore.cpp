/*
 * Keeps at most one shadow per target and, beside it, the last write-outcome token per target,
 * trimming each map by discarding its oldest entry by timestamp. Storing a shadow clears its
 * identity's outcome. Removing one by cap refusal, eviction or invalidation records a token, so a
 * later miss can be explained. Lookups treat entries 300 s or older as absent without removing
 * them; only pruneExpired deletes expired shadows.
 */
#include "orvane/injection/targeting/InjectionShadowStore.h"

#include <algorithm>
#include <vector>

namespace orvane {

InjectionShadowStore::InjectionShadowStore(const concurrency::Clocks& clocks) : clocks_(clocks) {}

bool InjectionShadowStore::store(InjectionShadow shadow) {
    if (shadow.valueUTF16Length() > kInjectionShadowValueCapUTF16) {
        shadows_.erase(shadow.identity);
        // The outcome is stamped with the shadow's own time, not the clock's.
        recordWriteOutcome(std::string(kRejectedCap), shadow.identity, shadow.updatedAt);
        return false;
    }
    writeOutcomes_.erase(shadow.identity);
    // The key is copied first because the shadow is moved into the map in the same call.
    auto identity = shadow.identity;
    shadows_.insert_or_assign(std::move(identity), std::move(shadow));
    // Eviction runs after insertion, so with 8 kept a ninth pushes the count to 9 and the one with
    // the oldest updatedAt goes, possibly the new one.
    if (shadows_.size() > kMaximumShadows) {
        evictOldestShadow();
    }
    return true;
}

bool InjectionShadowStore::discard(const TargetIdentity& identity) {
    return shadows_.erase(identity) > 0;
}

void InjectionShadowStore::invalidate(const TargetIdentity& identity) {
    if (shadows_.erase(identity) > 0) {
        recordWriteOutcome(std::string(kInvalidated), identity, clocks_.wallNow());
    }
}

std::size_t InjectionShadowStore::invalidateAllForApplication(std::string_view bundleIdentifier,
                                                              std::int32_t processIdentifier) {
    // Matches are collected first because erasing inside the range-for would invalidate its
    // iterator.
    std::vector<TargetIdentity> matching;
    for (const auto& [identity, shadow] : shadows_) {
        if (identity.bundleID == bundleIdentifier && identity.processIdentifier == processIdentifier) {
            matching.push_back(identity);
        }
    }
    for (const auto& identity : matching) {
        shadows_.erase(identity);
        recordWriteOutcome(std::string(kInvalidatedBulk), identity, clocks_.wallNow());
    }
    return matching.size();
}

std::optional<InjectionShadow> InjectionShadowStore::shadow(const TargetIdentity& identity,
                                                            concurrency::WallInstant now) const {
    const auto it = shadows_.find(identity);
    if (it == shadows_.end() || isExpiredAge(it->second.updatedAt, now)) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<bool> InjectionShadowStore::isExpired(const TargetIdentity& identity,
                                                    concurrency::WallInstant now) const {
    const auto it = shadows_.find(identity);
    if (it == shadows_.end()) {
        return std::nullopt;
    }
    return isExpiredAge(it->second.updatedAt, now);
}

void InjectionShadowStore::pruneExpired(concurrency::WallInstant now) {
    std::erase_if(shadows_, [now](const auto& entry) { return isExpiredAge(entry.second.updatedAt, now); });
}

void InjectionShadowStore::recordWriteOutcome(std::string token, const TargetIdentity& identity,
                                              concurrency::WallInstant at) {
    writeOutcomes_.insert_or_assign(identity, WriteOutcome{std::move(token), at});
    trimWriteOutcomes();
}

std::optional<std::string> InjectionShadowStore::writeOutcome(const TargetIdentity& identity,
                                                              concurrency::WallInstant now) const {
    const auto it = writeOutcomes_.find(identity);
    if (it == writeOutcomes_.end() || isExpiredAge(it->second.at, now)) {
        return std::nullopt;
    }
    return it->second.token;
}

void InjectionShadowStore::reset() {
    shadows_.clear();
    writeOutcomes_.clear();
}

void InjectionShadowStore::evictOldestShadow() {
    // Only called with more than 8 shadows, so the map is non-empty; on a tie, whichever entry the
    // map iterates first goes.
    const auto oldest = std::min_element(shadows_.begin(), shadows_.end(), [](const auto& a, const auto& b) {
        return a.second.updatedAt < b.second.updatedAt;
    });
    auto identity = oldest->first;
    shadows_.erase(oldest);
    recordWriteOutcome(std::string(kEvicted), identity, clocks_.wallNow());
}

void InjectionShadowStore::trimWriteOutcomes() {
    // One recording adds at most one entry, so one removal restores the bound.
    if (writeOutcomes_.size() <= kMaximumWriteOutcomes) {
        return;
    }
    // The earliest `at` goes, which may be the entry just recorded when its stamp is older, as
    // with a cap refusal stamped with the shadow's time.
    const auto oldest = std::min_element(writeOutcomes_.begin(), writeOutcomes_.end(),
                                         [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    writeOutcomes_.erase(oldest);
}

} // namespace orvane
