#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane {

// Counts the work the application does while nobody dictates (account publications, Keychain traffic, status
// refreshes, synchronisation runs), so that a footprint that creeps up in the periodic memory diagnostic can be
// matched with the counter that grows with it. One instance per process, made by the composition root and shared
// with every counting component. Counters saturate instead of wrapping; every operation takes the lock once, so they
// may be bumped from any thread, and none allocates.
class TavrinIdleActivityCounters {
public:
    // The order is the order of the diagnostic line and the index into the values.
    enum class Counter : std::size_t {
        authPublications,
        authTokenReads,
        authSessionResolutions,
        keychainReads,
        authSyncRequests,
        authSyncStarted,
        authSyncCompleted,
        authSyncCoalesced,
        authSyncDeferred,
        readyReplayRuns,
        statusRefreshCalls,
        statusRenders,
        keychainStoreCalls,
        keychainRemoveCalls,
        keychainStoreErrors,
        keychainRemoveErrors,
        keychainReadData,
        keychainReadNil,
        keychainReadErrors,
        keychainCurrentReads,
        keychainLegacyReads,
        keychainOtherReads,
        keychainOpsCompleted,
        keychainOpsTotalUs,
        keychainOpsMaxUs,
    };
    static constexpr std::size_t kCounterCount = static_cast<std::size_t>(Counter::keychainOpsMaxUs) + 1;

    // Which item a Keychain read was for; the value is the offset from keychainCurrentReads.
    enum class KeychainReadClass : std::size_t { current = 0, legacy = 1, other = 2 };

    using Snapshot = std::array<std::pair<Counter, std::uint64_t>, kCounterCount>;

    void add(Counter counter, std::uint64_t amount);
    // One Keychain read: the total and the count of its class, in one lock hold.
    void countKeychainRead(KeychainReadClass readClass);
    // Records one finished Keychain call of `nanoseconds` (kept in whole microseconds).
    void recordDuration(std::uint64_t nanoseconds);

    std::uint64_t value(Counter counter) const;
    // Every counter with its value, in declaration order, read in one lock hold.
    Snapshot snapshot() const;
    // "auth_publications=0 auth_token_reads=3 …": every counter, zeros included, separated by single spaces.
    std::string logFields() const;

    // The name the idle-activity report uses for the counter, and the counter a name stands for.
    static std::string_view reportedName(Counter counter);
    static std::optional<Counter> counterNamed(std::string_view name);

private:
    static std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b);
    std::uint64_t& slot(Counter counter) { return values_[static_cast<std::size_t>(counter)]; }

    mutable std::mutex mutex_;
    std::array<std::uint64_t, kCounterCount> values_{};
};

} // namespace orvane
