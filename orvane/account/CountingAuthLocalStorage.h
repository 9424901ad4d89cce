#pragma once

#include "orvane/account/AuthLocalStorage.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvane {
namespace concurrency {
class Clocks;
}

// Counts and times every call into the layer below for the idle-activity report, success or failure, and passes
// results and errors through unchanged. Keeps no state of its own.
class CountingAuthLocalStorage final : public AuthLocalStorage {
public:
    using UptimeNanoseconds = std::function<std::uint64_t()>;

    CountingAuthLocalStorage(AuthLocalStorage& base, TavrinIdleActivityCounters& counters,
                             std::optional<std::string> sessionStorageKey, UptimeNanoseconds uptimeNanoseconds);

    // Uptime of the process's clocks, in nanoseconds.
    static UptimeNanoseconds uptimeOf(const concurrency::Clocks& clocks);

    using AuthLocalStorage::store;
    void store(std::string_view key, const platform::KeychainData& data,
               platform::KeychainInteraction interaction) override;
    RetrieveResult retrieveResult(std::string_view key) override;
    void remove(std::string_view key) override;

private:
    template <class Operation>
    auto timed(Operation&& operation) -> decltype(operation());
    TavrinIdleActivityCounters::KeychainReadClass readClassOf(std::string_view key) const;

    AuthLocalStorage& base_;
    TavrinIdleActivityCounters& counters_;
    std::optional<std::string> sessionStorageKey_;
    UptimeNanoseconds uptimeNanoseconds_;
};

} // namespace orvane
