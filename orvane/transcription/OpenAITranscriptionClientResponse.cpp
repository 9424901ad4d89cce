/*
 * Turns a finished transcription HTTP answer into a TranscriptionResponse and records how the
 * network behaved along the way. handleTranscriptionResponse runs on the client's queue without
 * suspending. It rejects error statuses and unconfirmed ultra answers, evaluates the network
 * residual, decodes and checks the payload, may send an e2e telemetry post, and fills in the
 * result. evaluateNetworkResidualNow feeds each evaluation to networkResidualRecovery_, whose
 * answer decides when the URL session is rebuilt. logHTTPMetrics writes one log line with the
 * request's timing, including how long ago the last keep-alive ping succeeded.
 */
#include "orvane/foundation/TextChecks.h"
#include "orvane/transcription/HTTPMetricsCollector.h"
#include "orvane/transcription/HTTPStatusText.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "orvane/transcription/OpenAITranscriptionPayload.h"
#include "orvane/transcription/ServerErrorMessage.h"
#include "orvane/transcription/ServerTimingHeaders.h"
#include "platform/network/HttpUrl.h"

#include <algorithm>

namespace orvane {
namespace {

std::string lowerCaseCopy(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Absent or blank text becomes nullopt, the same rule recovery applies to raw text.
std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto trimmed = trimmedWhitespaceAndNewlines(*text);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(std::string(trimmed));
}

} // namespace

concurrency::Task<TranscriptionResponse> OpenAITranscriptionClient::handleTranscriptionResponse(
    std::string body, platform::HttpResponse response, TranscriptionRequest request, std::string bearerToken,
    std::optional<FeedbackPrincipal> principal, std::shared_ptr<HTTPMetricsCollector> metricsCollector,
    ResponseTiming timing, std::optional<CloudDictationReceipt> receipt,
    std::optional<bool> requiresInsertionFormatting, bool reportsEndToEndTelemetry) {
    (void)principal;
    co_await concurrency::hopTo(*environment_.queue);
    // From here to the end nothing suspends, so no other operation of the client interleaves.

    if (!response.isSuccess()) {
        auto message = serverErrorMessage(body);
        // The server's own error text wins; only when the body carries none does the generic text
        // for the status code take its place.
        throw TranscriptionClientError::httpError(
            response.statusCode, message ? std::move(*message) : localizedTextForStatusCode(response.statusCode));
    }

    // The model check runs only for ultra requests while a keep-alive URL is set. The answer must
    // then confirm the model in X-Transcription-Model, compared without regard to case: "Ultra"
    // passes, while a missing header or any other model throws.
    if (request.transcriptionModel == TranscriptionModel::ultra && keepAliveURL_) {
        const auto confirmed = response.headers.get("X-Transcription-Model");
        if (!confirmed || lowerCaseCopy(*confirmed) != "ultra") {
            throw TranscriptionClientError::invalidResponse();
        }
    }

    // With no collector, or no breakdown from it, no residual is evaluated and the telemetry below
    // leaves out the phase timings.
    const auto breakdown =
        metricsCollector ? metricsCollector->timingBreakdown() : std::optional<HTTPTimingBreakdown>();
    const auto handlerTotalMs = parseHandlerTotalMsHeader(response);
    std::optional<std::int64_t> residualMs;
    if (breakdown) {
        const auto metrics = TranscriptionNetworkMetrics::make(*breakdown, handlerTotalMs);
        residualMs = metrics.networkResidualMs;
        // Called directly rather than through evaluateNetworkResidual, since this coroutine is
        // already on the queue.
        evaluateNetworkResidualNow(metrics, request.requestID);
    }

    auto decoded = OpenAITranscriptionPayload::decode(body);
    if (!decoded) {
        throw TranscriptionClientError::invalidResponse();
    }
    auto payload = std::move(*decoded);

    // An explicit requiresInsertionFormatting from the caller wins; otherwise formatting is
    // required only for the tavrin model when there is an insertion snapshot and a keep-alive URL
    // is set.
    const bool formattingRequired =
        requiresInsertionFormatting.value_or(request.transcriptionModel == TranscriptionModel::tavrin &&
                                             request.insertionSnapshot.has_value() && keepAliveURL_.has_value());
    std::optional<InsertionFormattingPayload> formatting;
    if (formattingRequired) {
        if (!payload.insertionFormatting || !payload.insertionFormatting->isValid(request.requestID, payload.text)) {
            throw TranscriptionClientError::invalidResponse();
        }
        formatting = std::move(payload.insertionFormatting);
    }

    TranscriptionResponse result;
    // The text stays untrimmed when formatting is present, because the formatting was validated
    // against payload.text exactly as it is.
    result.text = formatting ? payload.text : std::string(trimmedWhitespaceAndNewlines(payload.text));
    result.rawText = trimmedNonEmpty(payload.rawText);
    if (result.text.empty()) {
        result.warning = std::string(kEmptyTranscriptWarning);
    }
    environment_.logger.info("Cloud transcription finished for request",
                             {{"request_id", request.requestID.upperString()}});

    if (backendRelayFeaturesEnabled_ && reportsEndToEndTelemetry) {
        // The bearer is kept under the request ID so that reportInjectionTelemetry can later send
        // the total phase with it.
        storeRequestTelemetryAuthorization(request.requestID, bearerToken);
        Json fields = Json::object();
        const std::uint64_t nowNs = uptimeNanoseconds();
        // A stamp later than now (another clock, a bad caller) counts as no time, not as an enormous one.
        const std::uint64_t elapsedNs =
            nowNs > request.uploadSequenceStartedNs ? nowNs - request.uploadSequenceStartedNs : 0;
        // Integer division truncates: 2,345,678,901 ns gives 2345 ms.
        fields["client_e2e_ms"] = elapsedNs / 1'000'000;
        if (breakdown) {
            if (breakdown->uploadMs) {
                fields["upload_phase_ms"] = *breakdown->uploadMs;
            }
            if (breakdown->serverWaitMs) {
                fields["wait_gap_ms"] = *breakdown->serverWaitMs;
            }
            if (breakdown->downloadMs) {
                fields["download_phase_ms"] = *breakdown->downloadMs;
            }
            fields["http_task_total_ms"] = breakdown->totalMs;
            // transport_stage_ms repeats the HTTP task total under a second key.
            fields["transport_stage_ms"] = breakdown->totalMs;
        }
        if (handlerTotalMs) {
            fields["backend_stage_ms"] = *handlerTotalMs;
        }
        if (residualMs) {
            fields["network_edge_residual_ms"] = *residualMs;
        }
        fields["client_attempt_count"] = request.clientAttemptNumber;
        const auto transactionCount = metricsCollector ? metricsCollector->transactionCount() : std::optional<int>();
        const auto httpFields = makeHTTPMetricsTelemetryFields(
            breakdown, transactionCount, parseServerTotalMsHeader(response), timing.requestSetupMs,
            timing.keepAliveAgeMs, timing.responseReceivedUptimeNs, uptimeNanoseconds());
        for (const auto& [key, value] : httpFields) {
            // Each metric is a variant; visit assigns whichever type it holds, and replaces any
            // field of the same key set above.
            std::visit([&fields, &key](const auto& held) { fields[key] = held; }, value);
        }
        // update overwrites matching keys, so the attribution fields and the phase tag win over
        // metric fields of the same name.
        fields.update(attributionFields());
        fields["telemetry_phase"] = "network";
        postTelemetry(request.requestID, std::move(fields), "e2e", bearerToken);
    }

    std::optional<DictationStageTexts> stages = payload.dictationStages;
    // Stages missing from the payload are built as unavailable placeholders only while relay
    // features are off; with relay features on, missing stages stay missing.
    if (!stages && !backendRelayFeaturesEnabled_) {
        stages = DictationStageTexts::unavailable(request.requestID, payload.text, *environment_.crypto);
    }
    // Whether supplied or built here, stages are kept only if they are valid for this request.
    if (stages && stages->isValid(request.requestID)) {
        result.dictationStages = std::move(stages);
    }

    result.deliveryReceipt = receipt;
    result.textStyle = payload.textStyle.value_or(DictationTextStylePresentation{});
    result.insertionFormatting = std::move(formatting);
    result.provider = std::string(kProvider);
    result.requestID = request.requestID;
    // Unlike a recovered answer, a live one hands the uploaded audio back with the result.
    result.audioM4A = request.audioData;
    result.trailingWasIncompleteSignal = payload.trailingWasIncompleteSignal.value_or(false);
    result.suppressedSilence = payload.suppressedSilence.value_or(false);
    result.suppressionReason = payload.suppressionReason;
    co_return result;
}

concurrency::Task<void> OpenAITranscriptionClient::evaluateNetworkResidual(TranscriptionNetworkMetrics metrics,
                                                                           platform::Uuid requestID) {
    co_await concurrency::hopTo(*environment_.queue);
    evaluateNetworkResidualNow(metrics, requestID);
}

void OpenAITranscriptionClient::evaluateNetworkResidualNow(const TranscriptionNetworkMetrics& metrics,
                                                           const platform::Uuid& requestID) {
    // recordEvaluation takes the alert flag and the current uptime and reports whether to rebuild;
    // the streak logged next is its count of consecutive alerts.
    const bool rebuild = networkResidualRecovery_.recordEvaluation(metrics.alert, uptimeMillisecondsRounded());
    const std::string id = requestID.upperString();
    // Absent numbers are logged as -1 and an unknown protocol as "unknown", so every line carries
    // the same keys.
    environment_.logger.info("network_residual_evaluated",
                             {{"request_id", id},
                              {"residual_ms", metrics.networkResidualMs.value_or(-1)},
                              {"handler_total_ms", metrics.handlerTotalMs.value_or(-1)},
                              {"http_task_total_ms", metrics.httpTaskTotalMs},
                              {"upload_phase_ms", metrics.uploadPhaseMs.value_or(-1)},
                              {"connection_reused", metrics.connectionReused},
                              {"network_protocol", metrics.networkProtocol.value_or("unknown")},
                              {"alert", metrics.alert},
                              {"streak", static_cast<std::int64_t>(networkResidualRecovery_.consecutiveAlerts)}});
    if (metrics.alert) {
        environment_.logger.error("network_residual_alert", {{"request_id", id},
                                                             {"residual_ms", metrics.networkResidualMs.value_or(-1)},
                                                             {"handler_total_ms", metrics.handlerTotalMs.value_or(-1)},
                                                             {"http_task_total_ms", metrics.httpTaskTotalMs},
                                                             {"rebuild", rebuild}});
    }
    if (rebuild) {
        // The rebuild comes after both log lines, so the alert naming rebuild true is written
        // first.
        rebuildURLSessionNow("slow_network_residual");
    }
}

void OpenAITranscriptionClient::logHTTPMetrics(const HTTPMetricsCollector& collector,
                                               const platform::HttpResponse& response, std::int64_t audioBytes,
                                               const TranscriptionRequest& request) const {
    const auto breakdown = collector.timingBreakdown();
    if (!breakdown) {
        return;
    }
    const auto host = platform::HttpUrl::parse(endpoint_);
    // -1 means no keep-alive ping has succeeded yet; otherwise the age is now minus the last
    // success, both in rounded milliseconds of uptime.
    const std::int64_t lastPingAge =
        lastPingSuccessUptimeMs_ ? uptimeMillisecondsRounded() - *lastPingSuccessUptimeMs_ : -1;
    environment_.logger.info("http_metrics",
                             {{"client_request_id", request.requestID.upperString()},
                              {"backend_request_id", response.headers.get("X-Request-ID").value_or("n/a")},
                              {"route_host", host && !host->host.empty() ? host->host : std::string("unknown")},
                              {"status", static_cast<std::int64_t>(response.statusCode)},
                              {"audio_bytes", audioBytes},
                              {"total_ms", breakdown->totalMs},
                              {"upload_ms", breakdown->uploadMs.value_or(-1)},
                              {"server_wait_ms", breakdown->serverWaitMs.value_or(-1)},
                              {"download_ms", breakdown->downloadMs.value_or(-1)},
                              {"dns_ms", breakdown->dnsMs.value_or(-1)},
                              {"tcp_ms", breakdown->tcpMs.value_or(-1)},
                              {"tls_ms", breakdown->tlsMs.value_or(-1)},
                              {"connection_reused", breakdown->connectionReused},
                              {"network_protocol", breakdown->networkProtocol.value_or("unknown")},
                              {"handler_total_ms", parseHandlerTotalMsHeader(response).value_or(-1)},
                              {"last_ping_age_ms", lastPingAge}});
}

} // namespace orvane
