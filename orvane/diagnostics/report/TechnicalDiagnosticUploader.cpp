/*
 * Uploads one technical report to a diagnostics endpoint and tracks its state and user message on
 * the main executor. send numbers an attempt, parks its caller on a continuation, and spawns
 * runAttempt for the work and runDeadline to cap it at totalTimeout. Whichever reaches finish
 * first with the active number wins; finish cancels both tasks, records the outcome and resumes
 * the caller, and it ignores stale numbers. attempt freezes the envelope once on the background
 * executor, looks up an endpoint, checks that its token belongs to the sending subject, and POSTs
 * with at most one retry. Between suspensions the coroutines hold only weak pointers, so the
 * uploader can go away mid-attempt.
 */
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Error.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "orvane/diagnostics/report/TechnicalReportEnvelope.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/records/FeedbackPrincipal.h"
#include "platform/Crypto.h"
#include "platform/network/HttpAsync.h"
#include "platform/network/HttpUrl.h"

#include <nlohmann/json.hpp>

#include <cassert>

namespace orvane {
namespace {

using UploadError = TechnicalDiagnosticUploader::UploadError;

// An attempt's failure with its class, thrown inside the attempt and turned into its ending.
struct UploadFailure {
    // Mapped by runAttempt to an Ending: terminal and unsupportedFormat forbid retries, while
    // failed and transient allow them.
    UploadError error;
};
// The uploader went away during an attempt: the attempt stops without effect.
struct UploaderReleased {};

// Throws UploaderReleased, which runAttempt catches to end without calling finish.
std::shared_ptr<TechnicalDiagnosticUploader> lockedUploader(const std::weak_ptr<TechnicalDiagnosticUploader>& weak) {
    auto uploader = weak.lock();
    if (!uploader) {
        throw UploaderReleased{};
    }
    return uploader;
}

// Only a JSON object with a boolean `ok` that is true and a string `report_id` equal to this
// report's id counts. Anything else, including an unparsable body, does not.
bool isAcknowledgement(const std::string& body, const std::string& reportID) {
    const auto answer = parseOutsideJson(body);
    if (!answer || !answer->is_object()) {
        return false;
    }
    const auto ok = answer->find("ok");
    const auto id = answer->find("report_id");
    if (ok == answer->end() || !ok->is_boolean() || id == answer->end() || !id->is_string()) {
        return false;
    }
    return ok->get<bool>() && id->get_ref<const std::string&>() == reportID;
}

// None for an acknowledgement of this report.
std::optional<UploadError> classifyAnswer(const platform::HttpDataResponse& answer, const std::string& reportID) {
    // Order matters: 401, 408 and 429 are tested before the general 4xx range, so they give
    // failed, which allows another send, rather than terminal. For example 404 gives terminal, 503
    // gives transient and 302 gives failed.
    const int status = answer.response.statusCode;
    if (status >= 500 && status <= 599) {
        return UploadError::transient;
    }
    if (status == 401 || status == 408 || status == 429) {
        return UploadError::failed;
    }
    if (status == 422) {
        return UploadError::unsupportedFormat;
    }
    if (status >= 400 && status <= 499) {
        return UploadError::terminal;
    }
    // A 2xx answer that does not acknowledge this report's id is still a failure.
    if (status >= 200 && status <= 299 && isAcknowledgement(answer.body, reportID)) {
        return std::nullopt;
    }
    return UploadError::failed;
}

// The transport failures a second try may cure: the connection timed out, dropped, or the machine was offline.
bool isRetryableTransport(const platform::HttpError& error) {
    using namespace platform;
    // Only the URL-loading domain qualifies, so the same codes from any other domain are not
    // retried.
    return error.domain() == HttpErrorDomain::urlLoading &&
           (error.code() == HttpErrorCode::timedOut || error.code() == HttpErrorCode::networkConnectionLost ||
            error.code() == HttpErrorCode::notConnectedToInternet);
}

// Keeps the scheme and authority of the configured URL but replaces the path and drops the query
// and fragment. `cannotParse` separates an unparsable configured URL, which is terminal, from a
// rebuilt URL that fails to reparse, which is failed.
std::optional<std::string> technicalURL(const std::string& endpointURL, bool& cannotParse) {
    auto url = platform::HttpUrl::parse(endpointURL);
    if (!url) {
        cannotParse = true;
        return std::nullopt;
    }
    url->path = TechnicalDiagnosticUploader::kPath;
    url->query.reset();
    url->fragment.reset();
    std::string text = url->toString();
    if (!platform::HttpUrl::parse(text)) {
        return std::nullopt;
    }
    return text;
}

// A coroutine so the envelope can be built on another executor through `.on`. Its parameters are
// taken by value so they live in the coroutine frame.
concurrency::Task<std::optional<std::string>> frozenEnvelope(std::string reportJson, std::string reportID) {
    co_return technicalReportEnvelope(reportJson, reportID);
}

} // namespace

// One report id is made per uploader. Every attempt sends it as X-Request-ID and expects it back
// in the acknowledgement. The object is owned by a shared_ptr because send calls shared_from_this.
std::shared_ptr<TechnicalDiagnosticUploader> TechnicalDiagnosticUploader::make(Dependencies dependencies) {
    std::string reportID = dependencies.runtime.crypto.randomUuid().lowerString();
    return std::shared_ptr<TechnicalDiagnosticUploader>(
        new TechnicalDiagnosticUploader(std::move(dependencies), std::move(reportID)));
}

TechnicalDiagnosticUploader::TechnicalDiagnosticUploader(Dependencies dependencies, std::string reportID)
    : deps_(std::move(dependencies)), reportID_(std::move(reportID)) {}

// Cancels the spawned tasks. Their weak pointers then fail to lock, so neither one calls finish.
TechnicalDiagnosticUploader::~TechnicalDiagnosticUploader() {
    operation_.cancel();
    deadline_.cancel();
}

std::optional<std::string> TechnicalDiagnosticUploader::tokenSubject(std::string_view token) {
    auto principal = FeedbackPrincipal::fromAccessToken(token);
    if (!principal) {
        return std::nullopt;
    }
    return std::move(principal->identifier);
}

concurrency::Task<void> TechnicalDiagnosticUploader::send(std::string reportJson) {
    assert(deps_.runtime.main.isCurrent());
    // Refuses without a word when closed, busy, already sent, or after a terminal ending.
    if (isClosed_ || *isSending_ || sentReportID_->has_value() || !*canRetry_) {
        co_return;
    }
    // A lookup from an earlier attempt is still running, so the send is refused with the
    // no-authorization message instead.
    if (endpointLookup_) {
        message_ = std::string(kNoAuthorizationMessage);
        co_return;
    }
    const auto self = shared_from_this();
    const std::weak_ptr<TechnicalDiagnosticUploader> weak = self;
    const std::uint64_t attempt = ++attemptCounter_;
    activeAttempt_ = attempt;
    isSending_ = true;
    message_ = std::string(kSendingMessage);

    concurrency::MainExecutor& main = deps_.runtime.main;
    // The caller's cancellation does not reach the request itself: it ends the attempt, which cancels its work.
    const concurrency::CancellationHandlerScope onCallerCancelled([weak, attempt, &main] {
        // Posted rather than called so that finish runs on the main executor. An empty Ending
        // counts as a failure that can be retried.
        main.post([weak, attempt] {
            if (const auto uploader = weak.lock()) {
                uploader->finish(attempt, {});
            }
        });
    });
    // Runs once withContinuation has suspended this coroutine. The resume handle is stored for
    // finish, which is the only place that resumes the caller.
    auto start = [this, weak, attempt, body = std::move(reportJson)](concurrency::Continuation<void> resume) mutable {
        completion_ = std::move(resume);
        operation_ = deps_.runtime.scope.spawn(deps_.runtime.main, runAttempt(weak, std::move(body), attempt));
        deadline_ = deps_.runtime.scope.spawn(deps_.runtime.main, runDeadline(weak, attempt, deps_.totalTimeout));
    };
    try {
        co_await concurrency::withContinuation<void>(start);
    } catch (const concurrency::ContinuationLeakedError&) {
        // Only a released uploader drops its completion, and `self` keeps this one alive: nothing to report.
    }
}

void TechnicalDiagnosticUploader::close() {
    assert(deps_.runtime.main.isCurrent());
    isClosed_ = true;
    canRetry_ = false;
    if (activeAttempt_) {
        finish(*activeAttempt_, {});
    }
}

// Turns how attempt ended into an Ending for finish: an acknowledgement, a terminal failure, an
// unsupported format or a plain failure.
concurrency::Task<void> TechnicalDiagnosticUploader::runAttempt(std::weak_ptr<TechnicalDiagnosticUploader> weak,
                                                                std::string reportJson, std::uint64_t attempt) {
    Ending ending;
    try {
        co_await TechnicalDiagnosticUploader::attempt(weak, std::move(reportJson));
        // A normal return while the task is cancelled is not taken as an acknowledgement.
        ending.acknowledged = !concurrency::isCancelled();
    } catch (const UploaderReleased&) {
        co_return;
    } catch (const UploadFailure& failure) {
        ending.terminal = failure.error == UploadError::terminal || failure.error == UploadError::unsupportedFormat;
        ending.unsupportedFormat = failure.error == UploadError::unsupportedFormat;
    } catch (const std::exception&) {
        // A transport error, the attempt's cancellation or a failed endpoint lookup: failed, worth another try.
    }
    if (const auto uploader = weak.lock()) {
        uploader->finish(attempt, ending);
    }
}

// Each step rechecks cancellation and drops its strong reference before it suspends.
concurrency::Task<void> TechnicalDiagnosticUploader::attempt(std::weak_ptr<TechnicalDiagnosticUploader> weak,
                                                             std::string reportJson) {
    concurrency::throwIfCancelled();
    auto uploader = lockedUploader(weak);
    if (!uploader->deps_.sendingSubject) {
        throw UploadFailure{UploadError::terminal};
    }
    // The envelope is built only once, so later attempts resend the same body and ignore their own
    // reportJson.
    if (!uploader->frozenBody_) {
        const auto background = uploader->deps_.runtime.background;
        std::string reportID = uploader->reportID_;
        uploader.reset();
        auto envelope = co_await frozenEnvelope(std::move(reportJson), std::move(reportID)).on(*background);
        uploader = lockedUploader(weak);
        if (!envelope) {
            throw UploadFailure{UploadError::terminal};
        }
        // Checked again after the suspension, so the first envelope that is stored is kept.
        if (!uploader->frozenBody_) {
            uploader->frozenBody_ = std::move(*envelope);
        }
    }
    uploader.reset();
    concurrency::throwIfCancelled();

    const std::optional<DiagnosticsEndpoint> endpoint = co_await lookUpEndpoint(weak);
    concurrency::throwIfCancelled();
    if (!endpoint) {
        throw UploadFailure{UploadError::failed};
    }
    uploader = lockedUploader(weak);
    const auto subject = tokenSubject(endpoint->token);
    // A token without a readable subject, or one issued to another subject, is terminal.
    if (!subject || *subject != *uploader->deps_.sendingSubject) {
        throw UploadFailure{UploadError::terminal};
    }
    bool cannotParse = false;
    const auto url = technicalURL(endpoint->url, cannotParse);
    if (!url) {
        throw UploadFailure{cannotParse ? UploadError::terminal : UploadError::failed};
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.body = *uploader->frozenBody_;
    request.timeout = kRequestTimeout;
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Authorization", "Bearer " + endpoint->token);
    request.headers.set("X-Request-ID", uploader->reportID_);
    // The session's redirect rule decides: a request with a bearer never leaves the origin it was sent to.
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    const auto& allows = uploader->deps_.runtime.acceptancePolicyAllows;
    // When an acceptance policy is set, it can veto the request, and a vetoed request is terminal.
    if (allows && !allows(request)) {
        throw UploadFailure{UploadError::terminal};
    }
    concurrency::throwIfCancelled();
    // The session and report id are copied so the uploader can be released for the duration of the
    // network wait.
    const auto session = uploader->deps_.session;
    const std::string reportID = uploader->reportID_;
    uploader.reset();

    // At most two passes: retryAllowed is true only on the first. For example, 503 then 503 sleeps
    // kRetryDelay once and then throws transient, which finish treats as retryable by a later
    // send.
    for (bool retryAllowed = true;; retryAllowed = false) {
        std::optional<UploadError> failure;
        try {
            platform::HttpFetchOptions options;
            options.maximumBodyBytes = kMaximumAnswerBytes;
            const auto answer = co_await platform::fetch(*session, request, std::move(options));
            failure = classifyAnswer(answer, reportID);
            if (!failure) {
                co_return;
            }
        } catch (const platform::HttpError& error) {
            // Cancellations and transport errors that are not retryable propagate at once. A
            // retryable one on the first pass leaves `failure` empty and falls through to the
            // retry.
            if (error.isCancelled() || !retryAllowed || !isRetryableTransport(error) || concurrency::isCancelled()) {
                throw;
            }
        }
        if (failure && (*failure != UploadError::transient || !retryAllowed || concurrency::isCancelled())) {
            throw UploadFailure{*failure};
        }
        // Throws UploaderReleased if the uploader is gone, which ends the attempt silently.
        lockedUploader(weak)->message_ = std::string(kRetryingMessage);
        co_await concurrency::sleepFor(kRetryDelay);
    }
}

concurrency::Task<std::optional<DiagnosticsEndpoint>>
TechnicalDiagnosticUploader::lookUpEndpoint(std::weak_ptr<TechnicalDiagnosticUploader> weak) {
    // The lookup is not part of the attempt: it runs to its end even when the attempt ends first, and until then
    // every new send is refused.
    auto uploader = lockedUploader(weak);
    if (!uploader->deps_.endpointProvider) {
        co_return std::nullopt;
    }
    // Each lookup has its own number, so only the lookup that set endpointLookup_ clears it.
    const std::uint64_t lookup = ++uploader->lookupCounter_;
    uploader->isResolvingCredentials_ = true;
    auto task = uploader->deps_.runtime.scope.spawn(uploader->deps_.runtime.main, uploader->deps_.endpointProvider());
    // While this is set, send refuses to start and finish reports the no-authorization message.
    uploader->endpointLookup_ = EndpointLookup{lookup, task};
    uploader.reset();

    std::optional<DiagnosticsEndpoint> endpoint;
    std::exception_ptr error;
    try {
        endpoint = co_await task;
    } catch (...) {
        // The error is held back until the lookup state is cleared, so a failed lookup never
        // leaves send blocked.
        error = std::current_exception();
    }
    uploader = lockedUploader(weak);
    if (uploader->endpointLookup_ && uploader->endpointLookup_->id == lookup) {
        uploader->endpointLookup_.reset();
        uploader->isResolvingCredentials_ = false;
    }
    if (error) {
        std::rethrow_exception(error);
    }
    co_return endpoint;
}

// finish cancels the sleep, which ends this task quietly. Otherwise, once the limit passes, it
// ends the attempt as a failure that can be retried.
concurrency::Task<void> TechnicalDiagnosticUploader::runDeadline(std::weak_ptr<TechnicalDiagnosticUploader> weak,
                                                                 std::uint64_t attempt, concurrency::Duration limit) {
    try {
        co_await concurrency::sleepFor(limit);
    } catch (const concurrency::CancellationError&) {
        co_return;
    }
    if (const auto uploader = weak.lock()) {
        uploader->finish(attempt, {});
    }
}

void TechnicalDiagnosticUploader::finish(std::uint64_t attempt, Ending ending) {
    // Calls for an attempt that is no longer active are ignored, whether from the deadline, the
    // caller's cancellation or a late runAttempt.
    if (activeAttempt_ != attempt) {
        return;
    }
    // Cleared before anything else, so any further finish for this attempt stops at the check
    // above.
    activeAttempt_.reset();
    operation_.cancel();
    deadline_.cancel();
    operation_ = {};
    deadline_ = {};
    isSending_ = false;
    if (ending.acknowledged) {
        sentReportID_ = reportID_;
        message_ = std::string(kSentMessage);
    } else {
        // A terminal ending or a closed uploader forbids any later send.
        canRetry_ = !(ending.terminal || isClosed_);
        // The message is chosen in this order: unsupported format, unavailable, no authorization
        // while a lookup is still running, and otherwise unconfirmed.
        if (ending.unsupportedFormat) {
            message_ = std::string(kUnsupportedFormatMessage);
        } else if (ending.terminal) {
            message_ = std::string(kUnavailableMessage);
        } else if (!endpointLookup_) {
            message_ = std::string(kUnconfirmedMessage);
        } else {
            message_ = std::string(kNoAuthorizationMessage);
        }
    }
    // The caller is resumed last, after every state change, so it always sees the final outcome.
    if (completion_) {
        const auto resume = std::move(*completion_);
        completion_.reset();
        resume.resume();
    }
}

} // namespace orvane
