/*
 * Turns a diagnostics snapshot into the bytes of one JSON object. An ordered JSON tree keeps keys
 * in the order they are assigned, so the assignments below fix the file's key order. The top-level
 * counts come first, then the aggregate object, then one object per recent session, and the
 * finished tree goes to JsonWriter. Optional values are left out rather than written as null, and
 * a writer failure becomes an empty result.
 */
#include "orvane/diagnostics/trace/DictationDiagnosticsSnapshot.h"

#include "orvane/foundation/JsonWriter.h"

namespace orvane {
namespace {

using SnapshotJson = nlohmann::ordered_json;

// Writes the key only when the optional holds a value, so an absent measurement leaves no key at
// all; a session with no transcriptionMs has no "transcriptionMs" key, not a null one.
template <class T>
void putOptionalSnapshotField(SnapshotJson& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

// Always six keys in this order, with every figure written, including zeros for an empty set of
// samples.
SnapshotJson statsObject(const DictationLatencyStats& stats) {
    return SnapshotJson{{"count", stats.count},     {"min", stats.min},       {"max", stats.max},
                        {"average", stats.average}, {"median", stats.median}, {"p95", stats.p95}};
}

// An empty optional leaves the key out entirely, the same way single optional values are treated.
void putStats(SnapshotJson& object, const char* key, const std::optional<DictationLatencyStats>& stats) {
    if (stats) {
        object[key] = statsObject(*stats);
    }
}

// The four latency statistics may each be missing, but the four counters are always written, even
// when they are zero.
SnapshotJson aggregateObject(const DictationAggregateMetrics& aggregate) {
    SnapshotJson object = SnapshotJson::object();
    putStats(object, "pressToCaptureMs", aggregate.pressToCaptureMs);
    putStats(object, "releaseToTranscriptionStartMs", aggregate.releaseToTranscriptionStartMs);
    putStats(object, "transcriptionMs", aggregate.transcriptionMs);
    putStats(object, "releaseToInjectionMs", aggregate.releaseToInjectionMs);
    object["emptyTranscriptSessions"] = aggregate.emptyTranscriptSessions;
    object["accessibilityInjectionCount"] = aggregate.accessibilityInjectionCount;
    object["clipboardInjectionCount"] = aggregate.clipboardInjectionCount;
    object["otherInjectionCount"] = aggregate.otherInjectionCount;
    return object;
}

// Identity and outcome fields are always written; each measurement appears only when the session
// has it.
SnapshotJson sessionObject(const DictationSessionDiagnostics& session) {
    SnapshotJson object = SnapshotJson::object();
    object["id"] = session.id;
    object["firstSequence"] = session.firstSequence;
    object["firstWallClockDisplay"] = session.firstWallClockDisplay;
    object["outcome"] = session.outcome;
    object["queued"] = session.queued;
    putOptionalSnapshotField(object, "pressToCaptureMs", session.pressToCaptureMs);
    putOptionalSnapshotField(object, "holdMs", session.holdMs);
    putOptionalSnapshotField(object, "captureMs", session.captureMs);
    putOptionalSnapshotField(object, "releaseToTranscriptionStartMs", session.releaseToTranscriptionStartMs);
    putOptionalSnapshotField(object, "transcriptionMs", session.transcriptionMs);
    putOptionalSnapshotField(object, "releaseToInjectionMs", session.releaseToInjectionMs);
    putOptionalSnapshotField(object, "transcriptChars", session.transcriptChars);
    putOptionalSnapshotField(object, "transcriptWords", session.transcriptWords);
    putOptionalSnapshotField(object, "injectionMethod", session.injectionMethod);
    // Written on every session, as [] when there are no flags, so readers can rely on the key
    // being present.
    object["anomalyFlags"] = session.anomalyFlags;
    return object;
}

} // namespace

// Any change to the order of these assignments changes the key order of the overview file.
std::optional<std::string> encodeDiagnosticsSnapshot(const DictationDiagnosticsSnapshot& snapshot) {
    SnapshotJson object = SnapshotJson::object();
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
    // Starts as an explicit array so that a snapshot with no recent sessions still writes []
    // rather than null.
    SnapshotJson sessions = SnapshotJson::array();
    for (const auto& session : snapshot.recentSessions) {
        sessions.push_back(sessionObject(session));
    }
    object["recentSessions"] = std::move(sessions);
    auto written = JsonWriter().write(object);
    // A writer failure yields nothing at all, so the caller never receives partial bytes.
    if (!written) {
        return std::nullopt;
    }
    return std::move(*written);
}

} // namespace orvane
