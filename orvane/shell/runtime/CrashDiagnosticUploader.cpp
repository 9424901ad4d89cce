/*
 * Delivers one envelope. upload resolves the endpoint, builds the POST and asks the acceptance
 * policy. It then loops over send, which turns one exchange into delivered, final or retry. Only
 * retry leads to another attempt, after a wait of `attempt` seconds. Drops and outcomes are logged
 * with the diagnostic identifier.
 */
#include "orvane/shell/runtime/CrashDiagnosticUploader.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "platform/network/HttpAsync.h"
#include "platform/network/HttpUrl.h"

namespace orvane {

namespace {

using platform::Privacy;

// The log shape for drops decided without a status; the reason word is logged as a public value
// and the identifier as a private one.
void logCrashDrop(const platform::Logger& logger, const char* reason, const std::string& diagnosticID) {
    logger.error("client_crash_diagnostic dropped",
                 {{"reason", reason, Privacy::publicValue}, {"diagnostic_id", diagnosticID, Privacy::privateValue}});
}

} // namespace

std::optional<std::string> CrashDiagnosticUploader::crashURL(const std::string& baseURL) {
    auto url = platform::HttpUrl::parse(baseURL);
    if (!url)
        return std::nullopt;
    url->path = kPath;
    url->query.reset();
    url->fragment.reset();
    return url->toString();
}

concurrency::Task<void> CrashDiagnosticUploader::upload(std::string envelope, std::string diagnosticID) const {
    std::optional<ClientCrashDiagnosticReporter::Endpoint> endpoint;
    // An empty provider function counts as no backend, the same as a provider that answers none.
    if (deps_.endpointProvider)
        endpoint = co_await deps_.endpointProvider();
    if (!endpoint) {
        logCrashDrop(deps_.logger, "no_backend", diagnosticID);
        co_return;
    }
    const auto url = crashURL(endpoint->baseURL);
    // A base URL that does not parse is logged with the same "no_backend" reason as a missing
    // endpoint.
    if (!url) {
        logCrashDrop(deps_.logger, "no_backend", diagnosticID);
        co_return;
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Authorization", "Bearer " + endpoint->bearerToken);
    request.body = std::move(envelope);
    request.timeout = kRequestTimeout;
    // The session's redirect rule decides: a request with a bearer never leaves its own origin.
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    // An absent policy allows every request; a present one is asked once, before the first attempt
    // and not again for retries.
    if (deps_.acceptancePolicyAllows && !deps_.acceptancePolicyAllows(request)) {
        logCrashDrop(deps_.logger, "acceptance_policy", diagnosticID);
        co_return;
    }
    // Attempts count from 1. The loop ends on delivered or final, or after attempt
    // kMaximumAttempts even when that attempt asked for a retry, so no wait follows the last send.
    for (int attempt = 1;; ++attempt) {
        if (co_await send(request, diagnosticID, attempt) != SendOutcome::retry || attempt == kMaximumAttempts)
            co_return;
        // Waits `attempt` seconds: 1 s after the first send, 2 s after the second.
        co_await concurrency::sleepForIgnoringCancellation(std::chrono::seconds(attempt));
        // A quit interrupts the wait: the diagnostic is given up rather than sent from a process on its way out.
        if (concurrency::isCancelled())
            co_return;
    }
}

concurrency::Task<CrashDiagnosticUploader::SendOutcome>
CrashDiagnosticUploader::send(const platform::HttpRequest& request, const std::string& diagnosticID,
                              int attempt) const {
    int status = -1;
    try {
        // Only the status matters: the body is never read (dropping the stream stops the transfer).
        auto response = co_await platform::openStream(*deps_.session, request);
        status = response.response.statusCode;
    } catch (const platform::HttpError&) {
        deps_.logger.error("client_crash_diagnostic retry", {{"diagnostic_id", diagnosticID, Privacy::privateValue},
                                                             {"attempt", attempt, Privacy::privateValue},
                                                             {"error", "HttpError", Privacy::privateValue}});
        co_return SendOutcome::retry;
    }
    // Any 2xx ends the upload as delivered.
    if (status >= 200 && status <= 299) {
        deps_.logger.notice(
            "client_crash_diagnostic delivered",
            {{"diagnostic_id", diagnosticID, Privacy::privateValue}, {"status", status, Privacy::privateValue}});
        co_return SendOutcome::delivered;
    }
    // A 4xx is final: no further attempt is made and the envelope is dropped with the reason
    // "nonretryable_http".
    if (status >= 400 && status <= 499) {
        deps_.logger.error("client_crash_diagnostic dropped", {{"reason", "nonretryable_http", Privacy::publicValue},
                                                               {"diagnostic_id", diagnosticID, Privacy::privateValue},
                                                               {"status", status, Privacy::privateValue}});
        co_return SendOutcome::final;
    }
    // Every other status retries: 1xx, 3xx, 5xx and any value outside those ranges.
    deps_.logger.error("client_crash_diagnostic retry", {{"diagnostic_id", diagnosticID, Privacy::privateValue},
                                                         {"attempt", attempt, Privacy::privateValue},
                                                         {"status", status, Privacy::privateValue}});
    co_return SendOutcome::retry;
}

} // namespace orvane
