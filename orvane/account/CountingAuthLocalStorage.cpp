/*
 * Wraps another AuthLocalStorage: each store, retrieve and remove is counted in the idle-activity
 * counters and timed with the injected uptime function. The wrapped call's result or exception is
 * passed on unchanged. timed() records elapsed nanoseconds from a destructor, so both normal
 * returns and throws are measured. A failure adds to the matching error counter before the
 * exception is rethrown. Reads are also classed by key.
 */
#include "orvane/account/CountingAuthLocalStorage.h"

#include "concurrency/Clocks.h"
#include "orvane/account/SupabaseAuthStorageNamespace.h"

namespace orvane {

using IdleCounter = TavrinIdleActivityCounters::Counter;

CountingAuthLocalStorage::CountingAuthLocalStorage(AuthLocalStorage& base, TavrinIdleActivityCounters& counters,
                                                   std::optional<std::string> sessionStorageKey,
                                                   UptimeNanoseconds uptimeNanoseconds)
    : base_(base), counters_(counters), sessionStorageKey_(std::move(sessionStorageKey)),
      uptimeNanoseconds_(std::move(uptimeNanoseconds)) {}

// clocks is captured by reference, so the returned function must not outlive it. A negative uptime
// is clamped to 0 instead of wrapping to a huge unsigned value.
CountingAuthLocalStorage::UptimeNanoseconds CountingAuthLocalStorage::uptimeOf(const concurrency::Clocks& clocks) {
    return [&clocks] {
        const auto sinceStart = clocks.uptime().time_since_epoch().count();
        return sinceStart < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(sinceStart);
    };
}

template <class Operation>
auto CountingAuthLocalStorage::timed(Operation&& operation) -> decltype(operation()) {
    const std::uint64_t start = uptimeNanoseconds_();
    // The duration is recorded on both ways out, so failed calls show in the timings too.
    struct DurationRecorder {
        CountingAuthLocalStorage& owner;
        std::uint64_t start;
        ~DurationRecorder() {
            const std::uint64_t end = owner.uptimeNanoseconds_();
            // If the clock reads earlier than start, 0 is recorded rather than an unsigned
            // wrap-around near 2^64.
            owner.counters_.recordDuration(end < start ? 0 : end - start);
        }
    } recorder{*this, start};
    return operation();
}

TavrinIdleActivityCounters::KeychainReadClass CountingAuthLocalStorage::readClassOf(std::string_view key) const {
    // The configured session key is tested first, so a key equal to both counts as current.
    if (sessionStorageKey_ && *sessionStorageKey_ == key) {
        return TavrinIdleActivityCounters::KeychainReadClass::current;
    }
    if (key == SupabaseAuthStorageNamespace::kLegacySessionKey) {
        return TavrinIdleActivityCounters::KeychainReadClass::legacy;
    }
    return TavrinIdleActivityCounters::KeychainReadClass::other;
}

void CountingAuthLocalStorage::store(std::string_view key, const platform::KeychainData& data,
                                     platform::KeychainInteraction interaction) {
    // The call is counted before it runs, so the call count includes failures and the error count
    // is a subset of it.
    counters_.add(IdleCounter::keychainStoreCalls, 1);
    try {
        timed([&] { base_.store(key, data, interaction); });
    } catch (...) {
        counters_.add(IdleCounter::keychainStoreErrors, 1);
        throw;
    }
}

AuthLocalStorage::RetrieveResult CountingAuthLocalStorage::retrieveResult(std::string_view key) {
    // The read is classed before the call, so reads that throw are classed too.
    counters_.countKeychainRead(readClassOf(key));
    RetrieveResult result;
    try {
        result = timed([&] { return base_.retrieveResult(key); });
    } catch (...) {
        counters_.add(IdleCounter::keychainReadErrors, 1);
        throw;
    }
    // An error result counts as a read error, just like a throw. A success is then split into data
    // or nil by whether *result holds a value.
    if (!result) {
        counters_.add(IdleCounter::keychainReadErrors, 1);
        return result;
    }
    counters_.add(*result ? IdleCounter::keychainReadData : IdleCounter::keychainReadNil, 1);
    return result;
}

void CountingAuthLocalStorage::remove(std::string_view key) {
    counters_.add(IdleCounter::keychainRemoveCalls, 1);
    try {
        timed([&] { base_.remove(key); });
    } catch (...) {
        counters_.add(IdleCounter::keychainRemoveErrors, 1);
        throw;
    }
}

} // namespace orvane
