#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace orvane::concurrency {
template <class T>
class TaskLocal;
}

namespace orvane {

// Accumulates the time one injection spends in accessibility reads before its Command-V. Shared by reference with
// every task of the injection; one lock guards the totals and is held for one update only.
class AXReadMetricsRecorder {
public:
    static constexpr std::uint64_t kMaximumNanoseconds = 120'000'000'000; // 120 s
    static constexpr std::int64_t kMaximumCount = 4096;

    struct Totals {
        std::uint64_t cumulativeNanoseconds = 0;
        std::uint64_t maximumNanoseconds = 0;
        std::int64_t count = 0;
        bool acceptingReads = true;
        friend bool operator==(const Totals&, const Totals&) = default;
    };

    // The recorder of the injection in progress, bound task-locally around it; unbound (null) elsewhere.
    static const concurrency::TaskLocal<std::shared_ptr<AXReadMetricsRecorder>>& current();

    // Adds one read of `nanoseconds` while reads are accepted; saturates instead of overflowing.
    void record(std::uint64_t nanoseconds);
    // From the Command-V on, reads (verification read-backs) no longer count.
    void stopAcceptingReads();
    Totals totals() const;

private:
    mutable std::mutex mutex_;
    Totals totals_;
};

} // namespace orvane
