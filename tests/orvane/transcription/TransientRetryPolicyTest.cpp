/*
 * Checks TransientRetryPolicy's static rules: how each failure is classed as transient, as a
 * transport failure or as neither, and named by a reason string; how the stored setting sets the
 * attempt count; which attempts may be retried given elapsed time and permission; and the wait
 * between attempts. Most checks are tables walked in a loop under SCOPED_TRACE, so a failing row
 * reports its own name. The two helpers wrap a status or a URL-loading code as an exception_ptr,
 * the form the classifying calls take.
 */
#include "orvane/transcription/TransientRetryPolicy.h"

#include "concurrency/Error.h"
#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "orvane/records/TranscriptionIssue.h"
#include "platform/network/HttpError.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

// Wraps the status as a client httpError, whose reason the table expects as http_<status>, so 503
// gives http_503.
std::exception_ptr retryHttp(int status) {
    return std::make_exception_ptr(TranscriptionClientError::httpError(status, "refused"));
}
// Wraps a URL-loading code as a platform HttpError, whose reason the table expects as
// nsurl_<code>, so -1005 gives nsurl_-1005.
std::exception_ptr retryUrlError(int code) {
    return std::make_exception_ptr(platform::HttpError::urlLoading(code, "url"));
}

// One row of expectations: transient, transport and reason are what isTransientError,
// isTransportFailure and failureReason must return for error.
struct RetryClassificationCase {
    std::string name;
    std::exception_ptr error;
    bool transient;
    bool transport;
    std::string reason;
};

TEST(TransientRetryPolicy, ClassifiesEachFailureByItsKind) {
    // Transient and transport are independent: 408 and 5xx are transient but not transport, 429
    // and the other 4xx are neither, and the certificate and transport-security rows are transport
    // failures that are still not retried.
    const std::vector<RetryClassificationCase> cases{
        {"http 408", retryHttp(408), true, false, "http_408"},
        {"http 500", retryHttp(500), true, false, "http_500"},
        {"http 503", retryHttp(503), true, false, "http_503"},
        {"http 429", retryHttp(429), false, false, "http_429"},
        {"http 400", retryHttp(400), false, false, "http_400"},
        {"http 401", retryHttp(401), false, false, "http_401"},
        {"transport", std::make_exception_ptr(TranscriptionClientError::transportError("reset")), true, true,
         "transport"},
        {"transport after refresh",
         std::make_exception_ptr(TranscriptionClientError::transportErrorAfterSessionRefresh("reset")), true, true,
         "transport_session_refreshed"},
        {"authentication", std::make_exception_ptr(TranscriptionClientError::authenticationRequired()), false, false,
         "authentication_required"},
        {"empty audio", std::make_exception_ptr(TranscriptionClientError::emptyAudio()), false, false, "empty_audio"},
        {"invalid response", std::make_exception_ptr(TranscriptionClientError::invalidResponse()), false, false,
         "invalid_response"},
        {"timed out", retryUrlError(-1001), true, true, "nsurl_-1001"},
        {"not connected", retryUrlError(-1009), true, true, "nsurl_-1009"},
        {"connection lost", retryUrlError(-1005), true, true, "nsurl_-1005"},
        {"cancelled url", retryUrlError(-999), false, false, "nsurl_-999"},
        {"untrusted certificate", retryUrlError(-1202), false, true, "nsurl_-1202"},
        {"transport security", retryUrlError(-1022), false, true, "nsurl_-1022"},
        {"refused before sending",
         std::make_exception_ptr(platform::HttpError::refused(platform::HttpRequestErrorCode::invalidHeaderValue, "x")),
         false, false, "nsurl_3"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(TransientRetryPolicy::isTransientError(testCase.error), testCase.transient);
        EXPECT_EQ(TransientRetryPolicy::isTransportFailure(testCase.error), testCase.transport);
        EXPECT_EQ(TransientRetryPolicy::failureReason(testCase.error), testCase.reason);
    }
}

// Neither error is retried or counted as transport, yet each still gets a reason of the nsurl_
// form, so these two also leave a reason behind.
TEST(TransientRetryPolicy, CancellationAndDeadlineErrorsAreNeitherTransientNorTransport) {
    for (const auto& error : {std::make_exception_ptr(concurrency::CancellationError()),
                              std::make_exception_ptr(CloudDictationDeadlineExceeded())}) {
        EXPECT_FALSE(TransientRetryPolicy::isTransientError(error));
        EXPECT_FALSE(TransientRetryPolicy::isTransportFailure(error));
        EXPECT_TRUE(TransientRetryPolicy::failureReason(error).starts_with("nsurl_"));
    }
}

TEST(TransientRetryPolicy, TheSettingIsOnWhenAbsentAndFollowsAStoredValue) {
    // A new suite has nothing stored under kSettingKey, so the setting reads as on and the run
    // gets 3 attempts; off cuts it to 1.
    platform::sim::SimPreferencesSuite defaults("retry");
    EXPECT_TRUE(TransientRetryPolicy::retryOnTransientEnabled(defaults));
    EXPECT_EQ(TransientRetryPolicy::maxAttempts(defaults), 3);
    ASSERT_TRUE(defaults.set(TransientRetryPolicy::kSettingKey, false));
    EXPECT_EQ(TransientRetryPolicy::maxAttempts(defaults), 1);
    ASSERT_TRUE(defaults.set(TransientRetryPolicy::kSettingKey, true));
    EXPECT_EQ(TransientRetryPolicy::maxAttempts(defaults), 3);
    // A stored value of another kind is read the way the suite reads Booleans: a non-Boolean text is off.
    ASSERT_TRUE(defaults.set(TransientRetryPolicy::kSettingKey, "maybe"));
    EXPECT_EQ(TransientRetryPolicy::maxAttempts(defaults), 1);
    // An integer 1 reads as true here, bringing the count back to 3.
    ASSERT_TRUE(defaults.set(TransientRetryPolicy::kSettingKey, 1));
    EXPECT_EQ(TransientRetryPolicy::maxAttempts(defaults), 3);
}

// attempt is 1-based and compared with maxAttempts; elapsedMs is the time the failed attempt took;
// allowed is the answer of retryAllowed.
struct RetryEligibilityCase {
    std::string name;
    int attempt;
    int maxAttempts;
    std::exception_ptr error;
    std::int64_t elapsedMs;
    bool allowed;
    bool eligible;
};

TEST(TransientRetryPolicy, RetryEligibilityFollowsAttemptTimeAndPermission) {
    const auto refreshed = std::make_exception_ptr(TranscriptionClientError::transportErrorAfterSessionRefresh("x"));
    // The time limit is strict: 1999 ms may retry and 2000 ms may not. A transport failure after a
    // session refresh is retried on the first attempt even with the setting off and 5000 ms
    // elapsed, but from the second attempt it follows the usual attempt and time rule, and with
    // allowed false nothing is retried.
    const std::vector<RetryEligibilityCase> cases{
        {"fast transient first attempt", 1, 3, retryHttp(503), 1999, true, true},
        {"exactly 2000 ms is too slow", 1, 3, retryHttp(503), 2000, true, false},
        {"not transient", 1, 3, retryHttp(429), 10, true, false},
        {"last attempt", 3, 3, retryHttp(503), 10, true, false},
        {"second of three", 2, 3, retryUrlError(-1001), 10, true, true},
        {"setting off", 1, 1, retryHttp(503), 10, true, false},
        {"refresh retried with setting off and slow", 1, 1, refreshed, 5000, true, true},
        {"refresh on the second attempt follows the rule", 2, 1, refreshed, 10, true, false},
        {"refresh on the second of three, fast", 2, 3, refreshed, 10, true, true},
        {"not allowed", 1, 3, retryHttp(503), 10, false, false},
        {"not allowed even after a refresh", 1, 3, refreshed, 10, false, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(TransientRetryPolicy::retryEligible(testCase.attempt, testCase.maxAttempts, testCase.error,
                                                      testCase.elapsedMs, testCase.allowed),
                  testCase.eligible);
    }
}

// Retry is refused only with no resolver and a non-empty static token; an empty token counts as
// having none.
TEST(TransientRetryPolicy, RetriesAreAllowedWithAResolverOrWithoutAStaticToken) {
    EXPECT_TRUE(TransientRetryPolicy::retryAllowed(true, "static"));
    EXPECT_TRUE(TransientRetryPolicy::retryAllowed(true, ""));
    EXPECT_TRUE(TransientRetryPolicy::retryAllowed(false, ""));
    EXPECT_FALSE(TransientRetryPolicy::retryAllowed(false, "static"));
}

TEST(TransientRetryPolicy, ARunThatKeepsFailingMakesThreeAttemptsWithGrowingWaits) {
    const auto error = retryUrlError(-1005);
    std::vector<std::uint64_t> waits;
    int attempt = 1;
    // Walks the way a caller would: attempt 1 may retry after 250 ms, attempt 2 after 500 ms, and
    // attempt 3 is the last of 3, so the loop ends with attempt at 3 and two waits.
    while (TransientRetryPolicy::retryEligible(attempt, 3, error, 100, true)) {
        waits.push_back(TransientRetryPolicy::backoffMsAfterAttempt(attempt));
        ++attempt;
    }
    EXPECT_EQ(attempt, 3);
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{250, 500}));
    // The wait stops growing: attempt 7 still waits 500 ms.
    EXPECT_EQ(TransientRetryPolicy::backoffMsAfterAttempt(7), 500u);
}

} // namespace
