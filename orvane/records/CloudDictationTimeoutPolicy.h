#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Error.h"
#include "orvane/records/RecordJson.h"

#include <cstdint>
#include <optional>

namespace orvane {

// How long one cloud dictation may take end to end, as the backend announces it in its health answer.
struct CloudDictationTimeoutPolicy {
    std::int64_t schema = 1;
    std::int64_t revision = 0;
    std::int64_t totalBudgetMilliseconds = 20'000;
    std::optional<std::int64_t> relayDelayMilliseconds;

    static constexpr std::int64_t kMinimumTotalBudgetMilliseconds = 5'000;
    static constexpr std::int64_t kMaximumTotalBudgetMilliseconds = 120'000;
    static constexpr std::int64_t kMinimumRelayDelayMilliseconds = 250;
    static constexpr std::int64_t kMaximumRelayDelayMilliseconds = 30'000;
    static constexpr std::int64_t kMaximumRevision = 2'147'483'647;

    // Used whenever no valid policy is stored for the origin asked about.
    static CloudDictationTimeoutPolicy defaultPolicy() { return {}; }

    // Schema 1, revision 1...2,147,483,647, total budget 5,000...120,000 ms.
    bool isValid() const;

    // Keys "schema", "revision", "total_budget_ms", then "relay_delay_ms" when there is a relay delay.
    OrderedJson toJson() const;
    // The first three keys must be integers (their ranges are the validity test, not decoding); "relay_delay_ms" never
    // fails decoding: anything but an integer within 250...30,000 means no relay delay.
    [[nodiscard]] static std::expected<CloudDictationTimeoutPolicy, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const CloudDictationTimeoutPolicy&, const CloudDictationTimeoutPolicy&) = default;
};

// The dictation's deadline ran out: less than one whole millisecond is left.
class CloudDictationDeadlineExceeded : public Error {
public:
    CloudDictationDeadlineExceeded() : Error("Время обработки истекло.") {}
};

// The end-to-end deadline of one cloud dictation, an instant of the continuous clock (which keeps counting while the
// machine sleeps). Every read consults the clock afresh.
struct CloudDictationDeadline {
    CloudDictationTimeoutPolicy policy;
    concurrency::ContinuousInstant expiresAt;

    static constexpr std::int64_t kMaximumRemainingMilliseconds = 120'000;

    // The policy's budget counted from `start`.
    static CloudDictationDeadline startingAt(concurrency::ContinuousInstant start, CloudDictationTimeoutPolicy policy);

    // Seconds left until `expiresAt`, never negative.
    double remainingSeconds(const concurrency::Clocks& clocks) const;
    // Whole milliseconds left, 0...120,000.
    std::int64_t remainingMilliseconds(const concurrency::Clocks& clocks) const;
    // Throws CancellationError when the current task is cancelled, then CloudDictationDeadlineExceeded when not one
    // whole millisecond is left.
    void checkRemaining(const concurrency::Clocks& clocks) const;

    friend bool operator==(const CloudDictationDeadline&, const CloudDictationDeadline&) = default;
};

} // namespace orvane
