/*
 * Holds the cloud dictation timeout policy, its JSON form and range check, and the deadline
 * derived from it. A deadline starts at a continuous-clock instant and lasts the policy's total
 * budget. Its remaining time is read in seconds or whole milliseconds, never below zero.
 * checkRemaining checks cancellation first, then throws once no whole millisecond is left.
 */
#include "orvane/records/CloudDictationTimeoutPolicy.h"

#include "concurrency/Cancellation.h"

#include <algorithm>

namespace orvane {

bool CloudDictationTimeoutPolicy::isValid() const {
    // Decoding does not apply these bounds, so a decoded policy must still pass isValid; only
    // schema 1 is accepted.
    return schema == 1 && revision >= 1 && revision <= kMaximumRevision &&
           totalBudgetMilliseconds >= kMinimumTotalBudgetMilliseconds &&
           totalBudgetMilliseconds <= kMaximumTotalBudgetMilliseconds;
}

OrderedJson CloudDictationTimeoutPolicy::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["schema"] = schema;
    json["revision"] = revision;
    json["total_budget_ms"] = totalBudgetMilliseconds;
    if (relayDelayMilliseconds) {
        json["relay_delay_ms"] = *relayDelayMilliseconds;
    }
    return json;
}

std::expected<CloudDictationTimeoutPolicy, RecordDecodeError> CloudDictationTimeoutPolicy::fromJson(const Json& json) {
    return recordjson::guarded<CloudDictationTimeoutPolicy>([&] {
        const JsonObjectReader reader(json, "CloudDictationTimeoutPolicy");
        CloudDictationTimeoutPolicy policy;
        policy.schema = reader.integer("schema");
        policy.revision = reader.integer("revision");
        policy.totalBudgetMilliseconds = reader.integer("total_budget_ms");
        // An integer relay delay outside its bounds, or a non-integer one, is dropped quietly
        // instead of failing the decode.
        const Json* relay = reader.member("relay_delay_ms");
        if (relay && relay->is_number_integer()) {
            const auto value = relay->get<std::int64_t>();
            if (value >= kMinimumRelayDelayMilliseconds && value <= kMaximumRelayDelayMilliseconds) {
                policy.relayDelayMilliseconds = value;
            }
        }
        return policy;
    });
}

CloudDictationDeadline CloudDictationDeadline::startingAt(concurrency::ContinuousInstant start,
                                                          CloudDictationTimeoutPolicy policy) {
    // The deadline is fixed at creation; later changes to the policy do not move it.
    const auto budget = std::chrono::milliseconds(policy.totalBudgetMilliseconds);
    return CloudDictationDeadline{std::move(policy), start + budget};
}

double CloudDictationDeadline::remainingSeconds(const concurrency::Clocks& clocks) const {
    const auto left = expiresAt - clocks.continuousNow();
    // A passed deadline reads as 0 rather than a negative value.
    if (left.count() <= 0) {
        return 0.0;
    }
    return std::chrono::duration<double>(left).count();
}

std::int64_t CloudDictationDeadline::remainingMilliseconds(const concurrency::Clocks& clocks) const {
    // Whole milliseconds in integer arithmetic, so 0.9 ms left is 0 and exactly 1 ms is 1.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(expiresAt - clocks.continuousNow());
    if (left.count() <= 0) {
        return 0;
    }
    // Capped at kMaximumRemainingMilliseconds. For example, 2.0000009 s left gives 2000.
    return std::min<std::int64_t>(left.count() / 1'000'000, kMaximumRemainingMilliseconds);
}

void CloudDictationDeadline::checkRemaining(const concurrency::Clocks& clocks) const {
    // Cancellation is checked first, so a cancelled task reports cancellation even when its time
    // has also run out.
    concurrency::throwIfCancelled();
    // Less than 1 ms left already counts as exceeded, because remainingMilliseconds rounds down.
    if (remainingMilliseconds(clocks) == 0) {
        throw CloudDictationDeadlineExceeded();
    }
}

} // namespace orvane
