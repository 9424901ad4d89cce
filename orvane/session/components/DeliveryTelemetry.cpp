/*
 * Reports each delivery in two steps. record turns the uptime stamps into timings, writes the
 * ordinary injection log line and emits the "injection_timing" trace, then returns the timings and
 * version token. report reuses those to build the client injection fields and spawns a task on the
 * main executor that sends them through the transcription manager's client. reportBlindRepaste
 * goes through the same send path with only the repaste flag set. The host-version lookup and the
 * build attribution are built once at construction and used for every delivery, and a send's
 * outcome is never examined.
 */
#include "orvane/session/components/DeliveryTelemetry.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Spawn.h"
#include "orvane/diagnostics/journal/SupportPasteFields.h"
#include "orvane/diagnostics/trace/OrdinaryInjectionLog.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/session/rules/ClientInjectionReport.h"
#include "orvane/session/rules/InjectionTimingMetadata.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/Process.h"

namespace orvane {
namespace {

constexpr std::string_view kInjectionTimingEvent = "injection_timing";
// The value the backend receives in blindRepasteSuspected.
constexpr std::string_view kBlindRepasteSuspected = "repaste_within_10s";

// Holds the manager (not the coordinator) until the client's call returns; its outcome is not examined.
concurrency::Task<void> sendClientInjectionTelemetry(std::shared_ptr<TranscriptionManager> manager,
                                                     platform::Uuid requestID, std::int64_t clientTotalMilliseconds,
                                                     std::map<std::string, std::int64_t> timings,
                                                     ClientInjectionTelemetryFields fields) {
    // A quit before the report got going: nothing goes out.
    if (concurrency::isCancelled()) {
        co_return;
    }
    // No relay client means nothing is sent, and the task simply ends.
    const auto client = manager->client();
    if (!client) {
        co_return;
    }
    co_await client->reportInjectionTelemetry(requestID, clientTotalMilliseconds, std::move(timings),
                                              std::move(fields));
}

} // namespace

// versions_ reads dependencies_.workspace after dependencies_ has been moved in. This works only
// because dependencies_ is declared before versions_ and attribution_, so reordering those fields
// would make the lookup read a moved-from object.
DeliveryTelemetry::DeliveryTelemetry(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), versions_(dependencies_.workspace),
      attribution_(DictationClientAttribution::fromInfoDictionary(dependencies_.process.infoDictionary())) {}

std::string DeliveryTelemetry::versionTokenOf(const std::optional<FocusedElementCapture>& target) {
    // Without a target the lookup receives no process identifier.
    return versions_.versionToken(target ? std::optional(target->processIdentifier) : std::nullopt);
}

DeliveryTelemetry::Measured DeliveryTelemetry::record(const Delivery& delivery, std::int64_t nowUptimeMillis) {
    const auto& result = delivery.result;
    // The timings are computed once. The log line and the trace metadata use them, and they are
    // returned so that report reuses them instead of measuring again.
    const auto timings = DeliveryTelemetryTimings::measure(nowUptimeMillis, delivery.injectStartUptimeMillis,
                                                           delivery.pasteDispatchedUptimeMillis, result.latencyLedger,
                                                           delivery.releaseUptimeMillis);
    std::string versionToken = versionTokenOf(delivery.target);
    logOrdinaryInjectionLine(delivery, timings);
    auto metadata = injectionTimingMetadata(InjectionTimingFacts{
        .result = result,
        .target = delivery.target,
        .transcript = delivery.transcript,
        .timings = timings,
        .anchorIsPress = delivery.anchorIsPress,
        .versionToken = versionToken,
        .clientBuild = dependencies_.clientBuild,
        .attribution = attribution_,
        .anchorDecision = delivery.anchorDecision,
        .sessionStopTelemetry = delivery.sessionStopTelemetry,
        .supportPasteFields = supportPasteFieldsOf(result.verificationTrace),
    });
    dependencies_.trace(kInjectionTimingEvent, delivery.sessionID, std::move(metadata));
    return Measured{timings, std::move(versionToken)};
}

void DeliveryTelemetry::logOrdinaryInjectionLine(const Delivery& delivery, const DeliveryTelemetryTimings& timings) {
    const auto& target = delivery.target;
    std::optional<std::string_view> bundle;
    if (target && target->bundleIdentifier) {
        // The view points into the target's string, which the Delivery only references, so the
        // capture must outlive this call.
        bundle = *target->bundleIdentifier;
    }
    logOrdinaryInjection(dependencies_.injectionLogger,
                         OrdinaryInjectionLogLine{
                             .requestID = delivery.sessionID,
                             .targetBundleIdentifier = bundle,
                             .injectionMethod = rawValue(delivery.result.method),
                             .injectionOutcome = caseName(delivery.result.outcome),
                             .resolutionStage = delivery.result.resolutionStage,
                             .textLength = static_cast<std::int64_t>(unicode::graphemeCount(delivery.transcript)),
                             .injectDispatchedMs = timings.injectDispatchedMs,
                             .injectTotalMs = timings.injectTotalMs,
                             .releaseToPasteMs = timings.releaseToPasteMs,
                         });
}

DiagnosticFields DeliveryTelemetry::supportPasteFieldsOf(const std::optional<DiagnosticFields>& verificationTrace) {
    // A delivery with no verification trace contributes no paste fields.
    return verificationTrace ? supportPasteFields(*verificationTrace) : DiagnosticFields{};
}

void DeliveryTelemetry::report(const Delivery& delivery, const Measured& measured,
                               const std::optional<std::map<std::string, std::string>>& plannerMetadata,
                               bool cancelledForUndo) {
    const auto& timings = measured.timings;
    // Example: an unknown release has releaseUptimeMillis 0, which yields a difference below 1, so
    // nothing is sent.
    if (timings.releaseToInjectionDoneMs < 1) {
        return; // without the release the client's total time means nothing
    }
    auto fields = clientInjectionTelemetryFields(ClientInjectionReportFacts{.result = delivery.result,
                                                                            .target = delivery.target,
                                                                            .anchorIsPress = delivery.anchorIsPress,
                                                                            .versionToken = measured.versionToken,
                                                                            .plannerMetadata = plannerMetadata,
                                                                            .cancelledForUndo = cancelledForUndo},
                                                 timings.injectTotalMs);
    sendToClient(delivery.sessionID, timings.releaseToInjectionDoneMs, timings.clientTimings(), std::move(fields));
}

void DeliveryTelemetry::reportBlindRepaste(const platform::Uuid& sessionID, std::int64_t clientTotalMilliseconds) {
    ClientInjectionTelemetryFields fields;
    fields.blindRepasteSuspected = std::string(kBlindRepasteSuspected);
    // A blind re-paste carries no per-phase timings, only the total and the flag.
    sendToClient(sessionID, clientTotalMilliseconds, {}, std::move(fields));
}

void DeliveryTelemetry::sendToClient(const platform::Uuid& requestID, std::int64_t clientTotalMilliseconds,
                                     std::map<std::string, std::int64_t> timings,
                                     ClientInjectionTelemetryFields fields) {
    // Without a manager nothing is spawned at all, so no task outlives the session.
    if (!dependencies_.transcriptionManager) {
        return;
    }
    // Nothing is retried; the task lives until the client's call returns, independent of the session, and a quit ends
    // it where it stands (it holds the transcription manager).
    static_cast<void>(dependencies_.runtime.scope().spawn(
        dependencies_.runtime.main(),
        sendClientInjectionTelemetry(dependencies_.transcriptionManager, requestID, clientTotalMilliseconds,
                                     std::move(timings), std::move(fields))));
}

} // namespace orvane
