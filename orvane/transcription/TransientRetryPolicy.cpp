/*
 * Answers the transcribe loop's retry questions from the stored setting, the failed attempt's
 * number and duration, and the error thrown. Each function rethrows the `exception_ptr` to learn
 * its type. Errors are split into the client's own `TranscriptionClientError` cases and everything
 * else, which is reduced to a URL-loading flag and a code. `retryEligible` combines
 * `retryAllowed`, `maxAttempts` and `isTransientError`; `backoffMsAfterAttempt` then gives the
 * wait before the next attempt. No state is kept between calls.
 */
#include "orvane/transcription/TransientRetryPolicy.h"

#include "orvane/records/TranscriptionIssue.h"
#include "platform/network/HttpError.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace orvane {
namespace {

using Case = TranscriptionClientError::Case;

// Errors other than the client's own, reduced to what the retry rules branch on: whether they belong to URL loading,
// and their code there. Errors of no coded domain (cancellation, a passed deadline) count as code 1 of their own.
struct ErrorDomainCode {
    bool urlLoading = false;
    int code = 1;
};

// A null pointer, and any exception other than `HttpError`, gives the default value: not URL
// loading, code 1.
ErrorDomainCode domainCodeOf(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpError& httpError) {
        return {httpError.domain() == platform::HttpErrorDomain::urlLoading, httpError.code()};
    } catch (...) {
        return {};
    }
}

// Rethrowing is the only way to test the stored type; the client error is returned by value, so
// the pointer is not needed afterwards.
std::optional<TranscriptionClientError> clientErrorOf(const std::exception_ptr& error) {
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionClientError& clientError) {
        return clientError;
    } catch (...) {
        return std::nullopt;
    }
}

// The suite's Boolean reading of a stored object: numbers are true when not zero, texts when they spell yes, true or
// a number other than zero.
bool booleanReading(const ChannelDefaults& defaults, std::string_view key) {
    // The checks run from stricter to looser type, and the first one that matches decides. A
    // stored object of none of these types reads false.
    if (const auto flag = defaults.boolValue(key)) {
        return *flag;
    }
    if (const auto number = defaults.integer(key)) {
        return *number != 0;
    }
    if (const auto number = defaults.real(key)) {
        return *number != 0;
    }
    if (auto text = defaults.string(key)) {
        // Lowercasing first makes "YES" and "True" match as well.
        std::transform(text->begin(), text->end(), text->begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (*text == "yes" || *text == "true") {
            return true;
        }
        // `stol` skips leading spaces and parses a leading number, so "2x" reads true and " 0"
        // reads false. Text with no leading number, or a number too large for `long`, throws and
        // reads false.
        try {
            return std::stol(*text) != 0;
        } catch (...) {
            return false;
        }
    }
    return false;
}

} // namespace

bool TransientRetryPolicy::retryOnTransientEnabled(const ChannelDefaults& defaults) {
    // Absence alone means on; a key that is present but unreadable reads false through
    // `booleanReading`.
    if (!defaults.hasObject(kSettingKey)) {
        return true;
    }
    return booleanReading(defaults, kSettingKey);
}

int TransientRetryPolicy::maxAttempts(const ChannelDefaults& defaults) {
    return retryOnTransientEnabled(defaults) ? kAttemptsWhenEnabled : kAttemptsWhenDisabled;
}

bool TransientRetryPolicy::retryAllowed(bool hasBearerResolver, std::string_view staticBearerToken) {
    return hasBearerResolver || staticBearerToken.empty();
}

const std::unordered_set<int>& TransientRetryPolicy::nonTransientURLErrorCodes() {
    namespace code = platform::HttpErrorCode;
    static const std::unordered_set<int> codes{
        code::cancelled,
        code::badUrl,
        code::unsupportedUrl,
        -1022, // a secure connection is required by the transport security policy
        code::secureConnectionFailed,
        code::serverCertificateHasBadDate,
        code::serverCertificateUntrusted,
        code::serverCertificateHasUnknownRoot,
        code::serverCertificateNotYetValid,
        code::clientCertificateRejected,
        code::clientCertificateRequired,
    };
    return codes;
}

bool TransientRetryPolicy::isTransientError(const std::exception_ptr& error) {
    if (const auto clientError = clientErrorOf(error)) {
        switch (clientError->errorCase()) {
        case Case::httpError: {
            const int status = clientError->statusCode();
            // For example, 503 and 408 are retried, while 404 and 429 are not.
            return status != 429 && (status >= 500 || status == 408);
        }
        case Case::transportError:
        case Case::transportErrorAfterSessionRefresh:
            return true;
        case Case::authenticationRequired:
        case Case::emptyAudio:
        case Case::invalidResponse:
            return false;
        }
        // Reached only for a case value outside the listed enumerators.
        return false;
    }
    // A null or unrelated exception is not URL loading, so it is never transient.
    const auto domainCode = domainCodeOf(error);
    return domainCode.urlLoading && !nonTransientURLErrorCodes().contains(domainCode.code);
}

bool TransientRetryPolicy::isTransportFailure(const std::exception_ptr& error) {
    if (const auto clientError = clientErrorOf(error)) {
        return clientError->errorCase() == Case::transportError ||
               clientError->errorCase() == Case::transportErrorAfterSessionRefresh;
    }
    const auto domainCode = domainCodeOf(error);
    // This is broader than `isTransientError`: certificate and TLS codes count as transport
    // failures although they are never retried.
    return domainCode.urlLoading && domainCode.code != platform::HttpErrorCode::cancelled;
}

bool TransientRetryPolicy::retryEligible(int attempt, int maxAttempts, const std::exception_ptr& error,
                                         std::int64_t failedElapsedMs, bool retryAllowed) {
    if (!retryAllowed) {
        return false;
    }
    const auto clientError = clientErrorOf(error);
    // A transport failure right after a session refresh gets one retry, whatever the elapsed time
    // and even when `maxAttempts` is 1.
    if (attempt == 1 && clientError && clientError->errorCase() == Case::transportErrorAfterSessionRefresh) {
        return true;
    }
    if (attempt < maxAttempts) {
        // For example, with 3 attempts, attempt 2 failing after 1500 ms with HTTP 503 is retried;
        // attempt 3 never is.
        return failedElapsedMs < kRetryableElapsedLimitMs && isTransientError(error);
    }
    return false;
}

std::string TransientRetryPolicy::failureReason(const std::exception_ptr& error) {
    if (const auto clientError = clientErrorOf(error)) {
        switch (clientError->errorCase()) {
        case Case::httpError:
            return "http_" + std::to_string(clientError->statusCode());
        case Case::transportError:
            return "transport";
        case Case::transportErrorAfterSessionRefresh:
            return "transport_session_refreshed";
        case Case::authenticationRequired:
            return "authentication_required";
        case Case::emptyAudio:
            return "empty_audio";
        case Case::invalidResponse:
            return "invalid_response";
        }
    }
    // Every non-client error takes this form, even one outside URL loading; a null or unknown
    // exception gives "nsurl_1".
    return "nsurl_" + std::to_string(domainCodeOf(error).code);
}

std::uint64_t TransientRetryPolicy::backoffMsAfterAttempt(int attempt) {
    // Attempts at or below 1 use index 0 (250 ms). Attempt 2 and above use index 1 (500 ms), which
    // also keeps the array read in bounds.
    const int index = std::clamp(attempt - 1, 0, 1);
    return transientRetryBackoffMs[static_cast<std::size_t>(index)];
}

} // namespace orvane
