/*
 * Encodes a dictation diagnostics snapshot as JSON text whose keys keep insertion order, so the
 * output lists fields in the order they are written here. The top-level function builds the object
 * field by field. It nests the aggregate metrics and one object per recent session through the
 * helpers, then hands the result to JsonWriter. A writer failure gives an empty optional, not
 * partial text.
 */
#include "orvane/diagnostics/DictationDiagnosticsSnapshot.h"

#include "orvane/foundation/JsonWriter.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// The key is added only when the value is present, so an absent optional leaves the key out
// instead of writing null.
template <class T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

// All six statistics are written together, with count first.
Json statsObject(const DictationLatencyStats& stats) {
    return Json{{"count", stats.count},     {"min", stats.min},       {"max", stats.max},
                {"average", stats.average}, {"median", stats.median}, {"p95", stats.p95}};
}

// Absent statistics drop the whole nested object. Example: no transcription timings means the
// aggregate has no transcriptionMs key.
void putStats(Json& object, const char* key, const std::optional<DictationLatencyStats>& stats) {
    if (stats) {
        object[key] = statsObject(*stats);
    }
}

Json aggregateObject(const DictationAggregateMetrics& aggregate) {
    Json object = Json::object();
    putStats(object, "pressToCaptureMs", aggregate.pressToCaptureMs);
    putStats(object, "releaseToTranscriptionStartMs", aggregate.releaseToTranscriptionStartMs);
    putStats(object, "transcriptionMs", aggregate.transcriptionMs);
    putStats(object, "releaseToInjectionMs", aggregate.releaseToInjectionMs);
    // The four counters are always written, zero included, unlike the optional statistics above.
    object["emptyTranscriptSessions"] = aggregate.emptyTranscriptSessions;
    object["accessibilityInjectionCount"] = aggregate.accessibilityInjectionCount;
    object["clipboardInjectionCount"] = aggregate.clipboardInjectionCount;
    object["otherInjectionCount"] = aggregate.otherInjectionCount;
    return object;
}

Json sessionObject(const DictationSessionDiagnostics& session) {
    Json object = Json::object();
    object["id"] = session.id;
    object["firstSequence"] = session.firstSequence;
    object["firstWallClockDisplay"] = session.firstWallClockDisplay;
    object["outcome"] = session.outcome;
    object["queued"] = session.queued;
    // Timing and text-size fields appear only when measured. id, firstSequence,
    // firstWallClockDisplay, outcome, queued and anomalyFlags are always present.
    putOptional(object, "pressToCaptureMs", session.pressToCaptureMs);
    putOptional(object, "holdMs", session.holdMs);
    putOptional(object, "captureMs", session.captureMs);
    putOptional(object, "releaseToTranscriptionStartMs", session.releaseToTranscriptionStartMs);
    putOptional(object, "transcriptionMs", session.transcriptionMs);
    putOptional(object, "releaseToInjectionMs", session.releaseToInjectionMs);
    putOptional(object, "transcriptChars", session.transcriptChars);
    putOptional(object, "transcriptWords", session.transcriptWords);
    putOptional(object, "injectionMethod", session.injectionMethod);
    object["anomalyFlags"] = session.anomalyFlags;
    return object;
}

} // namespace

std::optional<std::string> encodeDiagnosticsSnapshot(const DictationDiagnosticsSnapshot& snapshot) {
    // Because ordered_json keeps insertion order, generatedAt is the first key of the output.
    Json object = Json::object();
    object["generatedAt"] = snapshot.generatedAt;
    object["totalEvents"] = snapshot.totalEvents;
    object["totalSessions"] = snapshot.totalSessions;
    object["completedSessions"] = snapshot.completedSessions;
    object["failedSessions"] = snapshot.failedSessions;
    object["cancelledSessions"] = snapshot.cancelledSessions;
    object["shortHoldSessions"] = snapshot.shortHoldSessions;
    object["secureFieldBlockedSessions"] = snapshot.secureFieldBlockedSessions;
    object["queuedSessions"] = snapshot.queuedSessions;
    object["queuedStartedSessions"] = snapshot.queuedStartedSessions;
    object["recentIdleRestartGapsMs"] = snapshot.recentIdleRestartGapsMs;
    object["aggregate"] = aggregateObject(snapshot.aggregate);
    object["observations"] = snapshot.observations;
    object["coverageGaps"] = snapshot.coverageGaps;
    // Starting from an explicit array makes a snapshot with no recent sessions still write
    // recentSessions as [] instead of null.
    Json sessions = Json::array();
    for (const auto& session : snapshot.recentSessions) {
        sessions.push_back(sessionObject(session));
    }
    object["recentSessions"] = std::move(sessions);
    // JsonWriter reports failure through an empty result, which is passed on as nullopt.
    auto written = JsonWriter().write(object);
    if (!written) {
        return std::nullopt;
    }
    return std::move(*written);
}

} // namespace orvane
