/*
 * Stamps an outgoing dictation request with the deadline budget headers and a timeout. It first
 * checks cancellation and the time left, then lets the request policy refuse the stamped request.
 */
#include "concurrency/Cancellation.h"
#include "orvane/transcription/CloudDictationWire.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr std::string_view kBudgetHeader = "X-Tavrin-Budget";
constexpr std::string_view kBudgetValue = "deadline-v1";
constexpr std::string_view kRemainingHeader = "X-Tavrin-Deadline-Remaining-Ms";
constexpr std::string_view kPolicyVersionHeader = "X-Tavrin-Policy-Version";

} // namespace

platform::HttpRequest CloudDictationWire::applyDeadlineHeaders(const platform::HttpRequest& request,
                                                               const CloudDictationDeadline& deadline,
                                                               concurrency::Duration cap,
                                                               const concurrency::Clocks& clocks,
                                                               const RequestPolicy& policy) {
    concurrency::throwIfCancelled();
    if (deadline.remainingMilliseconds(clocks) < 1) {
        throw CloudDictationDeadlineExceeded();
    }
    platform::HttpRequest stamped = request;
    // Read again: the value sent is the time left when the request leaves, not when the check ran.
    const std::int64_t remaining = deadline.remainingMilliseconds(clocks);
    // The timeout is the remaining time clipped to the cap. With 1500 ms left and a 10 s cap it is
    // 1500 ms; with 60 s left it is the cap. The remaining-ms header still carries the full
    // remaining time.
    stamped.timeout = std::min<concurrency::Duration>(std::chrono::milliseconds(remaining), cap);
    stamped.headers.set(std::string(kBudgetHeader), std::string(kBudgetValue));
    stamped.headers.set(std::string(kRemainingHeader), std::to_string(remaining));
    stamped.headers.set(std::string(kPolicyVersionHeader), std::to_string(deadline.policy.revision));
    // The policy sees the final request, headers included. An empty policy lets every request
    // through, and a refusal becomes Failure::unavailable.
    if (policy && !policy(stamped)) {
        throw Failure::unavailable();
    }
    return stamped;
}

} // namespace orvane
