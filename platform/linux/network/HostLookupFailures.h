#pragma once

#include "concurrency/Clocks.h"
#include "platform/network/HttpError.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace orvane::platform::linux_host {

// Host names that lately failed to resolve, with the error the failed request ended with. libcurl keeps the answers it
// got but forgets a failure at once, so without this every request to a dead name starts a resolver thread that the
// network thread polls until it gives up: a periodic ping to a host that does not resolve would spin each time. A
// request to a name remembered here fails at once with the very error of the first failure. Network thread only.
class HostLookupFailures {
public:
    explicit HostLookupFailures(concurrency::Duration keptFor) : keptFor_(keptFor) {}

    void remember(const std::string& host, HttpError failure, concurrency::ContinuousInstant now);

    // The remembered failure while it is fresh; a stale one is forgotten, so the next request resolves again.
    [[nodiscard]] std::optional<HttpError> recall(const std::string& host, concurrency::ContinuousInstant now);

private:
    struct Entry {
        HttpError failure;
        concurrency::ContinuousInstant expiry;
    };

    concurrency::Duration keptFor_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace orvane::platform::linux_host
