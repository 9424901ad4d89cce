#pragma once

#include "concurrency/Clocks.h"
#include "platform/network/HttpError.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvane::platform::linux_host {

// Host names that lately failed to resolve, with the error the failed request ended with. A session keeps the addresses
// it got but not a failure, so without this every request to a dead name starts a lookup of its own on the resolver's
// thread. The application talks to its backend through several sessions (relay,
// telemetry, account, probes), each pinging or posting on its own schedule: one memory serves them all, so a name
// that failed for one fails at once, with the very error of that failure, for every other, and is looked up again
// only once the failure is stale or a lookup of it has succeeded since.
//
// A session made after a failure does not take it over: sessions are rebuilt when the network path changes or a
// transfer fails, and the rebuilt one must find out for itself whether the name resolves on the network it now has.
// Its success then clears the failure for the older sessions too.
//
// Thread-safe: the sessions of one factory share it on their network thread, and factories may share one.
class HostLookupFailures {
public:
    // Counts the failures remembered so far; a session notes it when it opens and recalls only later failures.
    using Generation = std::uint64_t;

    explicit HostLookupFailures(concurrency::Duration keptFor) : keptFor_(keptFor) {}

    [[nodiscard]] Generation generation() const;

    void remember(const std::string& host, HttpError failure, concurrency::ContinuousInstant now);

    // The name resolved after all (a request to it reached an address): the next request to it goes ahead.
    void forget(const std::string& host);

    // The remembered failure while it is fresh and newer than `madeAt`; a stale one is forgotten, so the next request
    // resolves again.
    [[nodiscard]] std::optional<HttpError> recall(const std::string& host, concurrency::ContinuousInstant now,
                                                  Generation madeAt = 0);

private:
    struct Entry {
        HttpError failure;
        concurrency::ContinuousInstant expiry;
        Generation generation;
    };

    const concurrency::Duration keptFor_;
    mutable std::mutex mutex_;
    Generation generation_ = 0;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace orvane::platform::linux_host
