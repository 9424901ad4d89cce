/*
 * Keeps a fixed set of 64-bit activity counters behind one mutex. Every update saturates at the
 * largest value instead of wrapping. The counters can be read singly, copied together as a
 * consistent snapshot, or rendered as one log line of name=value pairs. Reported names are looked
 * up by each counter's enum position.
 */
#include "orvane/foundation/TavrinIdleActivityCounters.h"

#include <limits>

namespace orvane {

namespace {

// Position i holds the name of the counter whose enum value is i. reportedName and counterNamed
// both rely on this, so the order must follow the Counter enum.
constexpr std::array<std::string_view, TavrinIdleActivityCounters::kCounterCount> kIdleCounterNames = {
    "auth_publications",     "auth_token_reads",      "auth_session_resolutions", "keychain_reads",
    "auth_sync_requests",    "auth_sync_started",     "auth_sync_completed",      "auth_sync_coalesced",
    "auth_sync_deferred",    "ready_replay_runs",     "status_refresh_calls",     "status_renders",
    "keychain_store_calls",  "keychain_remove_calls", "keychain_store_errors",    "keychain_remove_errors",
    "keychain_read_data",    "keychain_read_nil",     "keychain_read_errors",     "keychain_current_reads",
    "keychain_legacy_reads", "keychain_other_reads",  "keychain_ops_completed",   "keychain_ops_total_us",
    "keychain_ops_max_us",
};

} // namespace

std::uint64_t TavrinIdleActivityCounters::saturatingAdd(std::uint64_t a, std::uint64_t b) {
    // Tests against max - b before adding, so nothing overflows. With a = max-2 and b = 5, max-5 <
    // a, so the result is max.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void TavrinIdleActivityCounters::add(Counter counter, std::uint64_t amount) {
    std::lock_guard lock(mutex_);
    slot(counter) = saturatingAdd(slot(counter), amount);
}

void TavrinIdleActivityCounters::countKeychainRead(KeychainReadClass readClass) {
    // Finds the class counter by offsetting keychainCurrentReads by the read class's value. This
    // needs the per-class counters to sit consecutively in the enum, in KeychainReadClass order.
    const auto classCounter = static_cast<Counter>(static_cast<std::size_t>(Counter::keychainCurrentReads) +
                                                   static_cast<std::size_t>(readClass));
    std::lock_guard lock(mutex_);
    // Both counters change under one lock, so a snapshot never shows the total without its class
    // count.
    slot(Counter::keychainReads) = saturatingAdd(slot(Counter::keychainReads), 1);
    slot(classCounter) = saturatingAdd(slot(classCounter), 1);
}

void TavrinIdleActivityCounters::recordDuration(std::uint64_t nanoseconds) {
    // Integer division truncates, so 1999 ns records as 1 µs. An operation under 1000 ns still
    // counts as completed, with 0 µs.
    const std::uint64_t microseconds = nanoseconds / 1000;
    std::lock_guard lock(mutex_);
    auto& completed = slot(Counter::keychainOpsCompleted);
    auto& total = slot(Counter::keychainOpsTotalUs);
    auto& maximum = slot(Counter::keychainOpsMaxUs);
    completed = saturatingAdd(completed, 1);
    total = saturatingAdd(total, microseconds);
    if (microseconds > maximum)
        maximum = microseconds;
}

std::uint64_t TavrinIdleActivityCounters::value(Counter counter) const {
    std::lock_guard lock(mutex_);
    return values_[static_cast<std::size_t>(counter)];
}

TavrinIdleActivityCounters::Snapshot TavrinIdleActivityCounters::snapshot() const {
    std::array<std::uint64_t, kCounterCount> copy;
    {
        std::lock_guard lock(mutex_);
        // Only the array copy happens under the lock. Building the pairs happens afterwards, and
        // all values still come from one instant.
        copy = values_;
    }
    Snapshot pairs;
    for (std::size_t index = 0; index < kCounterCount; ++index)
        pairs[index] = {static_cast<Counter>(index), copy[index]};
    return pairs;
}

// Produces pairs separated by single spaces in enum order, such as auth_publications=3
// auth_token_reads=0, with no trailing space.
std::string TavrinIdleActivityCounters::logFields() const {
    std::string line;
    for (const auto& [counter, count] : snapshot()) {
        if (!line.empty())
            line += ' ';
        line += reportedName(counter);
        line += '=';
        line += std::to_string(count);
    }
    return line;
}

std::string_view TavrinIdleActivityCounters::reportedName(Counter counter) {
    const auto index = static_cast<std::size_t>(counter);
    // An index outside the table yields an empty name rather than reading past the array.
    return index < kCounterCount ? kIdleCounterNames[index] : std::string_view();
}

// A linear exact-match search; an unknown name yields nullopt.
std::optional<TavrinIdleActivityCounters::Counter> TavrinIdleActivityCounters::counterNamed(std::string_view name) {
    for (std::size_t index = 0; index < kCounterCount; ++index) {
        if (kIdleCounterNames[index] == name)
            return static_cast<Counter>(index);
    }
    return std::nullopt;
}

} // namespace orvane
