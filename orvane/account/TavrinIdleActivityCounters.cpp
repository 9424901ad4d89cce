/*
 * Keeps the idle-activity counters as one array of 64-bit slots indexed by the Counter enum and
 * guarded by a single mutex. add, countKeychainRead and recordDuration write slots; value reads
 * one slot under the same lock. reportedName maps a counter to its report name without touching
 * any state.
 */
#include "orvane/account/TavrinIdleActivityCounters.h"

#include <limits>

namespace orvane {

std::uint64_t TavrinIdleActivityCounters::saturatingAdd(std::uint64_t a, std::uint64_t b) {
    // Checks the headroom before adding, because a + b would wrap past the maximum. For example, a
    // = max - 1 and b = 5 gives a > max - 5, so max is returned instead of 3.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void TavrinIdleActivityCounters::add(Counter counter, std::uint64_t amount) {
    std::lock_guard lock(mutex_);
    // The enumerators run from 0 to kCounterCount - 1, so the cast indexes the array directly.
    auto& slot = values_[static_cast<std::size_t>(counter)];
    slot = saturatingAdd(slot, amount);
}

void TavrinIdleActivityCounters::countKeychainRead(KeychainReadClass readClass) {
    // Each read class bumps exactly one read counter by one, through add, which takes the lock
    // itself.
    switch (readClass) {
    case KeychainReadClass::current:
        add(Counter::keychainCurrentReads, 1);
        return;
    case KeychainReadClass::legacy:
        add(Counter::keychainLegacyReads, 1);
        return;
    case KeychainReadClass::other:
        add(Counter::keychainOtherReads, 1);
        return;
    }
}

void TavrinIdleActivityCounters::recordDuration(std::uint64_t nanoseconds) {
    // Integer division truncates: 1999 ns counts as 1 µs, and a call under 1000 ns adds 0 µs but
    // still counts as completed. The conversion happens before locking to keep the critical
    // section short.
    const std::uint64_t microseconds = nanoseconds / 1000;
    std::lock_guard lock(mutex_);
    auto& completed = values_[static_cast<std::size_t>(Counter::keychainOpsCompleted)];
    auto& total = values_[static_cast<std::size_t>(Counter::keychainOpsTotalUs)];
    auto& maximum = values_[static_cast<std::size_t>(Counter::keychainOpsMaxUs)];
    // All three slots change under one lock, so no other update lands between the count, the total
    // and the maximum.
    completed = saturatingAdd(completed, 1);
    total = saturatingAdd(total, microseconds);
    // The maximum is a plain comparison and needs no saturation, since it never exceeds one
    // microsecond value.
    if (microseconds > maximum) {
        maximum = microseconds;
    }
}

std::uint64_t TavrinIdleActivityCounters::value(Counter counter) const {
    std::lock_guard lock(mutex_);
    return values_[static_cast<std::size_t>(counter)];
}

std::string_view TavrinIdleActivityCounters::reportedName(Counter counter) {
    switch (counter) {
    case Counter::keychainStoreCalls:
        return "keychain_store_calls";
    case Counter::keychainRemoveCalls:
        return "keychain_remove_calls";
    case Counter::keychainStoreErrors:
        return "keychain_store_errors";
    case Counter::keychainRemoveErrors:
        return "keychain_remove_errors";
    case Counter::keychainReadData:
        return "keychain_read_data";
    case Counter::keychainReadNil:
        return "keychain_read_nil";
    case Counter::keychainReadErrors:
        return "keychain_read_errors";
    case Counter::keychainCurrentReads:
        return "keychain_current_reads";
    case Counter::keychainLegacyReads:
        return "keychain_legacy_reads";
    case Counter::keychainOtherReads:
        return "keychain_other_reads";
    case Counter::keychainOpsCompleted:
        return "keychain_ops_completed";
    case Counter::keychainOpsTotalUs:
        return "keychain_ops_total_us";
    case Counter::keychainOpsMaxUs:
        return "keychain_ops_max_us";
    case Counter::authTokenReads:
        return "auth_token_reads";
    case Counter::authSessionResolutions:
        return "auth_session_resolutions";
    }
    // Reached only for a Counter value that matches no enumerator, such as one produced by a cast.
    return "";
}

} // namespace orvane
