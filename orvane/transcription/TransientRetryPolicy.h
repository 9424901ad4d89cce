#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orvane {

// What the transcribe attempt loop asks after an upload attempt failed: are retries on, may this failure be retried,
// how long to wait, was it a transport failure (reported to the endpoint selector when the loop gives up on a direct
// route), and the short reason text of its log lines. Stateless; safe from any thread.
class TransientRetryPolicy {
public:
    static constexpr std::string_view kSettingKey = "transcriptionRetryOnTransientEnabled";
    static constexpr int kAttemptsWhenEnabled = 3;
    static constexpr int kAttemptsWhenDisabled = 1;
    // A failed attempt is retried only when it failed faster than this.
    static constexpr std::int64_t kRetryableElapsedLimitMs = 2000;
    static constexpr std::array<std::uint64_t, 2> transientRetryBackoffMs{250, 500};

    // The setting in the channel defaults; on when absent.
    static bool retryOnTransientEnabled(const ChannelDefaults& defaults);
    static int maxAttempts(const ChannelDefaults& defaults);

    // Whether a run may retry at all. A run that authenticates with a bearer resolver may, and so may one without a
    // static token; a static token alone keeps retries off, since such a client cannot renew what the server refused.
    static bool retryAllowed(bool hasBearerResolver, std::string_view staticBearerToken);

    // URL-loading codes that no retry can cure: cancellation, malformed or unsupported URLs, and TLS and certificate
    // refusals.
    static const std::unordered_set<int>& nonTransientURLErrorCodes();

    static bool isTransientError(const std::exception_ptr& error);
    static bool isTransportFailure(const std::exception_ptr& error);
    // `attempt` is the number of the attempt that failed (1 for the first).
    static bool retryEligible(int attempt, int maxAttempts, const std::exception_ptr& error,
                              std::int64_t failedElapsedMs, bool retryAllowed);
    // "http_503", "transport", "transport_session_refreshed", "authentication_required", "empty_audio",
    // "invalid_response", or "nsurl_" and the error's code ("nsurl_-1001").
    static std::string failureReason(const std::exception_ptr& error);
    // The wait after failed attempt `attempt`: 250 ms after the first, 500 ms after any later one.
    static std::uint64_t backoffMsAfterAttempt(int attempt);
};

} // namespace orvane
