#pragma once

#include "orvane/injection/targeting/InjectionShadow.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane {

// The shadows of the injection service, one per target field, and per target the last thing that happened to its
// shadow (a short token such as "evicted" or "invalidated", reported when a shadow is missing). Bounded: at most 8
// shadows and 16 write outcomes; entries of 300 s or older count as absent. Owned by the injection service for the
// whole run and confined to the main thread with it; nothing is persisted.
class InjectionShadowStore {
public:
    static constexpr std::size_t kMaximumShadows = 8;
    static constexpr std::size_t kMaximumWriteOutcomes = 16;

    struct WriteOutcome {
        std::string token;
        concurrency::WallInstant at;
        friend bool operator==(const WriteOutcome&, const WriteOutcome&) = default;
    };

    // Tokens the store records itself.
    static constexpr std::string_view kRejectedCap = "rejected_cap";
    static constexpr std::string_view kEvicted = "evicted";
    static constexpr std::string_view kInvalidated = "invalidated";
    static constexpr std::string_view kInvalidatedBulk = "invalidated_bulk";

    // `clocks` gives the current time of the operations that take none.
    explicit InjectionShadowStore(const concurrency::Clocks& clocks);

    // Keeps the shadow as its identity's, replacing an older one, and clears the identity's write outcome; the oldest
    // shadow goes when more than 8 are kept (it may be this one). A value over the cap is refused instead: the
    // identity's older shadow is removed, "rejected_cap" recorded, and the answer is false.
    bool store(InjectionShadow shadow);
    // Removes the identity's shadow without recording anything; true when there was one.
    bool discard(const TargetIdentity& identity);
    // Removes the identity's shadow and, when there was one, records "invalidated".
    void invalidate(const TargetIdentity& identity);
    // Invalidates every shadow of one running application (bundle and process both match); the number removed.
    std::size_t invalidateAllForApplication(std::string_view bundleIdentifier, std::int32_t processIdentifier);

    // The identity's shadow while it is younger than 300 s; an expired one stays stored until pruned.
    std::optional<InjectionShadow> shadow(const TargetIdentity& identity, concurrency::WallInstant now) const;
    // None without a stored shadow; otherwise whether it is expired.
    std::optional<bool> isExpired(const TargetIdentity& identity, concurrency::WallInstant now) const;
    // Removes the expired shadows; write outcomes stay.
    void pruneExpired(concurrency::WallInstant now);

    void recordWriteOutcome(std::string token, const TargetIdentity& identity, concurrency::WallInstant at);
    // The identity's token while it is younger than 300 s.
    std::optional<std::string> writeOutcome(const TargetIdentity& identity, concurrency::WallInstant now) const;

    // Forgets every shadow and write outcome (a change of account).
    void reset();

    std::size_t shadowCount() const { return shadows_.size(); }
    std::size_t writeOutcomeCount() const { return writeOutcomes_.size(); }

private:
    void evictOldestShadow();
    void trimWriteOutcomes();

    const concurrency::Clocks& clocks_;
    std::unordered_map<TargetIdentity, InjectionShadow, TargetIdentityHash> shadows_;
    std::unordered_map<TargetIdentity, WriteOutcome, TargetIdentityHash> writeOutcomes_;
};

} // namespace orvane
