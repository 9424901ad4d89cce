/*
 * Keeps two short-lived stores keyed by request ID, one for pending pipeline telemetry and one for
 * the bearer tokens that later telemetry posts need, and sends telemetry posts to the backend.
 * Every write prunes entries older than 120 s, trims each store to 128 entries by age, and
 * reschedules a single timer on the client's queue for the earliest remaining expiry, so entries
 * also go away when nothing else happens. An e2e result stores its token; reportInjectionTelemetry
 * takes it out to send the total post, and releaseTelemetryAuthorization hands it to another
 * client. The coroutines hop to the client's queue before touching the stores, and the timer runs
 * there too.
 */
#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "orvane/transcription/BoundedBodyReader.h"
#include "orvane/transcription/E2ETelemetrySanitizer.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "platform/network/HttpAsync.h"
#include "platform/network/HttpUrl.h"

#include <algorithm>
#include <array>

namespace orvane {
namespace {

// Entries live this long after their createdUptime; both pruning and the timer measure from it.
constexpr double kTelemetryLifetimeSeconds = 120;
// The limit applies to each store separately, not to both together.
constexpr std::size_t kTelemetryStoreCapacity = 128;
// The floor for the timer delay, so an expiry that is already due runs a moment later instead of
// with a zero or negative delay.
constexpr double kShortestExpiryDelaySeconds = 0.05;
// The upper bound for client_total_ms; larger or negative totals are clamped into 0 to 120000.
constexpr std::int64_t kLongestTelemetryMs = 120'000;

template <class Store>
void keepEntries(Store& store, auto keep) {
    // Erases every entry whose createdUptime the keep predicate rejects.
    std::erase_if(store, [&keep](const auto& entry) { return !keep(entry.second.createdUptime); });
}

template <class Store>
void trimOldest(Store& store) {
    // Only when over capacity: for example, 130 entries are sorted by createdUptime and the 2
    // oldest are erased.
    if (store.size() <= kTelemetryStoreCapacity) {
        return;
    }
    std::vector<std::pair<double, platform::Uuid>> order;
    for (const auto& [id, entry] : store) {
        order.emplace_back(entry.createdUptime, id);
    }
    std::ranges::sort(order, [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t excess = store.size() - kTelemetryStoreCapacity;
    for (std::size_t index = 0; index < excess; ++index) {
        store.erase(order[index].second);
    }
}

template <class Entry>
std::vector<std::pair<platform::Uuid, Entry>> oldestFirst(const std::map<platform::Uuid, Entry>& store) {
    // Returns a copy sorted by createdUptime, so the result does not refer to the store.
    std::vector<std::pair<platform::Uuid, Entry>> entries(store.begin(), store.end());
    std::ranges::sort(entries,
                      [](const auto& a, const auto& b) { return a.second.createdUptime < b.second.createdUptime; });
    return entries;
}

} // namespace

// The telemetry URL is the backend health URL with its path replaced by kTelemetryPath; with no
// health URL there is no telemetry URL, and postTelemetry then sends nothing.
std::optional<std::string> telemetryURL(std::string_view endpoint) {
    auto health = backendHealthURL(endpoint);
    if (!health) {
        return std::nullopt;
    }
    auto url = platform::HttpUrl::parse(*health);
    url->path = std::string(OpenAITranscriptionClient::kTelemetryPath);
    return url->toString();
}

Json OpenAITranscriptionClient::attributionFields() const {
    return DictationClientAttribution::fromInfoDictionary(environment_.infoDictionary).telemetryDictionary();
}

void OpenAITranscriptionClient::pruneExpiredTelemetryState() {
    // An entry exactly at the cutoff is kept here, while the timer uses a strict comparison. For
    // example, at uptime 500 s the cutoff is 380 s and an entry created at 380 s survives.
    const double cutoff = uptimeSeconds() - kTelemetryLifetimeSeconds;
    const auto keep = [cutoff](double created) { return created >= cutoff; };
    keepEntries(pendingPipelineTelemetry_, keep);
    keepEntries(requestTelemetryAuthorization_, keep);
}

void OpenAITranscriptionClient::trimTelemetryState() {
    trimOldest(pendingPipelineTelemetry_);
    trimOldest(requestTelemetryAuthorization_);
}

void OpenAITranscriptionClient::rescheduleTelemetryStateExpiry() {
    std::optional<double> earliest;
    // Takes the earliest createdUptime across both stores, since one timer serves both.
    const auto consider = [&earliest](double created) { earliest = earliest ? std::min(*earliest, created) : created; };
    for (const auto& [id, entry] : pendingPipelineTelemetry_) {
        consider(entry.createdUptime);
    }
    for (const auto& [id, entry] : requestTelemetryAuthorization_) {
        consider(entry.createdUptime);
    }
    // With both stores empty, the timer is cancelled and forgotten.
    if (!earliest) {
        if (telemetryStateExpiryTimer_) {
            telemetryStateExpiryTimer_->cancel();
        }
        telemetryStateExpiryTimer_.reset();
        telemetryStateExpiryDeadline_.reset();
        return;
    }
    const double due = *earliest + kTelemetryLifetimeSeconds;
    // A timer that is already due no later than the new deadline covers it, so it is left alone.
    if (telemetryStateExpiryTimer_ && telemetryStateExpiryDeadline_ && *telemetryStateExpiryDeadline_ <= due) {
        return;
    }
    if (telemetryStateExpiryTimer_) {
        telemetryStateExpiryTimer_->cancel();
    }
    telemetryStateExpiryDeadline_ = due;
    // Example: the earliest entry created at 100 s with now at 215 s gives due 220 s and a 5 s
    // delay; an overdue expiry waits 0.05 s.
    const double delaySeconds = std::max(due - uptimeSeconds(), kShortestExpiryDelaySeconds);
    const auto delay = std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(delaySeconds));
    // The timer holds the client weakly, so a pending expiry does not keep it alive; if the client
    // is gone, nothing runs.
    telemetryStateExpiryTimer_ = environment_.queue->postAfter(delay, [weak = weak_from_this()] {
        if (auto client = weak.lock()) {
            client->expireTelemetryStateForTimer();
        }
    });
}

void OpenAITranscriptionClient::expireTelemetryStateForTimer() {
    const double cutoff = uptimeSeconds() - kTelemetryLifetimeSeconds;
    // Strict, because when the timer fires on time the oldest entry sits exactly at the cutoff,
    // and keeping it would schedule the same expiry again at the 0.05 s floor.
    const auto keep = [cutoff](double created) { return created > cutoff; };
    keepEntries(pendingPipelineTelemetry_, keep);
    keepEntries(requestTelemetryAuthorization_, keep);
    // Cleared before rescheduling; otherwise the old deadline, no later than any new one, would
    // make rescheduleTelemetryStateExpiry return without setting a timer.
    telemetryStateExpiryTimer_.reset();
    telemetryStateExpiryDeadline_.reset();
    rescheduleTelemetryStateExpiry();
}

void OpenAITranscriptionClient::storeRequestTelemetryAuthorization(const platform::Uuid& requestID,
                                                                   const std::string& token) {
    // Pruning first keeps expired entries from counting against the capacity in
    // trimTelemetryState; a second token for the same request replaces the first.
    pruneExpiredTelemetryState();
    requestTelemetryAuthorization_[requestID] = RequestTelemetryAuthorization{token, uptimeSeconds()};
    trimTelemetryState();
    rescheduleTelemetryStateExpiry();
}

concurrency::Task<void> OpenAITranscriptionClient::storeTelemetryAuthorization(platform::Uuid requestID,
                                                                               std::string token) {
    co_await concurrency::hopTo(*environment_.queue);
    storeRequestTelemetryAuthorization(requestID, token);
}

concurrency::Task<void> OpenAITranscriptionClient::recordPipelineTelemetry(platform::Uuid requestID,
                                                                           TelemetryTimingFields timings,
                                                                           DictationStageTelemetryFields fields) {
    co_await concurrency::hopTo(*environment_.queue);
    // Nothing is kept while relay features are off or when there are no timings.
    if (!backendRelayFeaturesEnabled_ || timings.empty()) {
        co_return;
    }
    pruneExpiredTelemetryState();
    pendingPipelineTelemetry_[requestID] =
        PendingPipelineTelemetry{std::move(timings), std::move(fields), uptimeSeconds()};
    trimTelemetryState();
    rescheduleTelemetryStateExpiry();
}

concurrency::Task<void> OpenAITranscriptionClient::reportInjectionTelemetry(platform::Uuid requestID,
                                                                            std::int64_t clientTotalMs,
                                                                            TelemetryTimingFields timings,
                                                                            ClientInjectionTelemetryFields fields) {
    co_await concurrency::hopTo(*environment_.queue);
    pruneExpiredTelemetryState();
    std::optional<RequestTelemetryAuthorization> authorization;
    // The authorization is taken out of the store, so each stored token sends at most one total
    // post.
    if (const auto found = requestTelemetryAuthorization_.find(requestID);
        found != requestTelemetryAuthorization_.end()) {
        authorization = std::move(found->second);
        requestTelemetryAuthorization_.erase(found);
    }
    rescheduleTelemetryStateExpiry();
    // If no token was stored by the e2e step, or it has expired, the total phase is skipped.
    if (!authorization) {
        environment_.logger.info("total telemetry skipped reason=no_original_request_authorization");
        co_return;
    }
    Json body = attributionFields();
    body["telemetry_phase"] = "insertion_final";
    // For example, -5 becomes 0 and 300000 becomes 120000.
    body["client_total_ms"] = std::clamp<std::int64_t>(clientTotalMs, 0, kLongestTelemetryMs);
    for (const auto& [key, value] : timings) {
        body[key] = value;
    }
    Json outcome = Json::object();
    for (const auto& [key, value] : injectionOutcomeTelemetryFields(fields)) {
        outcome[key] = value;
    }
    // Stage fields merge into the outcome and the outcome into the body; update overwrites, so a
    // key that appears in both the timings and the outcome takes the outcome's value.
    outcome.update(fields.stageTelemetry.telemetryDictionary());
    body.update(outcome);
    postTelemetry(requestID, std::move(body), "total", authorization->token);
}

concurrency::Task<void>
OpenAITranscriptionClient::releaseTelemetryAuthorization(platform::Uuid requestID,
                                                         std::shared_ptr<OpenAITranscriptionClient> target) {
    // With no target, or with this same client, the token stays where it is; this check needs no
    // queue, so it comes before the hop.
    if (!target || target.get() == this) {
        co_return;
    }
    co_await concurrency::hopTo(*environment_.queue);
    pruneExpiredTelemetryState();
    std::optional<RequestTelemetryAuthorization> authorization;
    if (const auto found = requestTelemetryAuthorization_.find(requestID);
        found != requestTelemetryAuthorization_.end()) {
        authorization = std::move(found->second);
        requestTelemetryAuthorization_.erase(found);
    }
    rescheduleTelemetryStateExpiry();
    if (!authorization) {
        co_return;
    }
    // The target stores the token on its own queue, which restarts its 120 s lifetime from now.
    co_await target->storeTelemetryAuthorization(requestID, std::move(authorization->token));
}

void OpenAITranscriptionClient::postTelemetry(const platform::Uuid& requestID, Json fields, std::string_view phase,
                                              std::string bearer) {
    // Each early return below sends nothing, and only the empty-bearer case logs why.
    if (!backendRelayFeaturesEnabled_) {
        return;
    }
    const auto url = telemetryURL(endpoint_);
    if (!url) {
        return;
    }
    const std::string label(phase);
    if (bearer.empty()) {
        environment_.logger.info("telemetry skipped reason=empty_bearer", {{"label", label}});
        return;
    }
    // The fields pass through the sanitizer before request_id is added, so the sanitizer never
    // alters the request_id.
    Json body = sanitizeE2ETelemetryFields(fields);
    body["request_id"] = requestID.upperString();
    std::string bytes;
    try {
        // A dump that throws drops the post without logging.
        bytes = body.dump();
    } catch (const Json::exception&) {
        return;
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers.set("Content-Type", "application/json");
    request.headers.set("X-Request-ID", requestID.upperString());
    request.timeout = std::chrono::seconds(5);
    const auto byteCount = static_cast<std::int64_t>(bytes.size());
    request.body = std::move(bytes);
    request.headers.set("Authorization", "Bearer " + bearer);
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    // If the request policy rejects the post, nothing is sent.
    if (!environment_.requestPolicy(request)) {
        return;
    }
    // Captureless, with everything passed by value, so the coroutine frame owns its parameters
    // after the closure is gone; the logger and session are held by value too.
    auto post = [](std::shared_ptr<platform::HttpSession> session, platform::HttpRequest request, std::string label,
                   std::int64_t byteCount, platform::Logger logger,
                   AcceptanceRedirectDelegate redirects) -> concurrency::Task<void> {
        logger.info("telemetry POST started", {{"label", label}, {"bytes", byteCount}});
        try {
            // The answer is not looked at; it is still read only up to a limit.
            auto answer = co_await fetchWithBodyLimit(*session, std::move(request), redirects.taskDelegate(),
                                                      kTelemetryReplyLimit);
            logger.info("telemetry POST done",
                        {{"label", label}, {"status", static_cast<std::int64_t>(answer.response.statusCode)}});
        } catch (const std::exception& error) {
            logger.info("telemetry POST failed", {{"label", label}, {"error", std::string(error.what())}});
        }
    };
    // Finished handles are dropped before each new post, so the list keeps only posts that are
    // still running.
    std::erase_if(telemetryPosts_, [](const concurrency::TaskHandle<void>& handle) { return handle.isDone(); });
    // Spawned in the client's scope on telemetrySession_, separate from the session used for
    // transcription.
    telemetryPosts_.push_back(
        environment_.scope->spawn(*environment_.queue, post(telemetrySession_, std::move(request), label, byteCount,
                                                            environment_.logger, environment_.redirects)));
}

concurrency::Task<std::vector<std::pair<platform::Uuid, OpenAITranscriptionClient::PendingPipelineTelemetry>>>
OpenAITranscriptionClient::pendingTelemetryOldestFirst() {
    // The snapshot is taken on the queue, where the store is written.
    co_await concurrency::hopTo(*environment_.queue);
    co_return oldestFirst(pendingPipelineTelemetry_);
}

concurrency::Task<std::vector<std::pair<platform::Uuid, OpenAITranscriptionClient::RequestTelemetryAuthorization>>>
OpenAITranscriptionClient::authorizationsOldestFirst() {
    co_await concurrency::hopTo(*environment_.queue);
    co_return oldestFirst(requestTelemetryAuthorization_);
}

} // namespace orvane
