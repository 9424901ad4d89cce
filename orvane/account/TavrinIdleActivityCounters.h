#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace orvane {

// Counts how often and how long the application used the Keychain and resolved sessions while it should have been
// idle. One instance per process, made by the composition root and shared with every counting component. Counters
// saturate instead of wrapping; every update takes the lock, so they may be bumped from any thread.
class TavrinIdleActivityCounters {
public:
    enum class Counter : std::size_t {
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
        authTokenReads,
        authSessionResolutions,
    };
    static constexpr std::size_t kCounterCount = static_cast<std::size_t>(Counter::authSessionResolutions) + 1;

    // Which item a Keychain read was for.
    enum class KeychainReadClass { current, legacy, other };

    void add(Counter counter, std::uint64_t amount);
    void countKeychainRead(KeychainReadClass readClass);
    // Records one finished Keychain call of `nanoseconds` (kept in whole microseconds).
    void recordDuration(std::uint64_t nanoseconds);

    std::uint64_t value(Counter counter) const;

    // The name the idle-activity report uses for the counter.
    static std::string_view reportedName(Counter counter);

private:
    static std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b);

    mutable std::mutex mutex_;
    std::array<std::uint64_t, kCounterCount> values_{};
};

} // namespace orvane
