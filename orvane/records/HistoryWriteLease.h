#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// Which mount of which account a piece of history work was started for. The store hands one out while an account is
// mounted; the generation moves on at every clear and unmount, so comparing leases tells whether work that waited on
// a queue still serves the same mount.
struct HistoryWriteLease {
    std::string namespaceDirectoryName;
    std::uint64_t generation = 0;

    friend bool operator==(const HistoryWriteLease&, const HistoryWriteLease&) = default;
};

} // namespace orvane
