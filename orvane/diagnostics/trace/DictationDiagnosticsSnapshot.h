#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Latency figures over a set of whole-millisecond samples.
struct DictationLatencyStats {
    std::int64_t count = 0;
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t average = 0; // mean, halves rounded away from zero
    std::int64_t median = 0;  // the element at count / 2 of the sorted samples
    std::int64_t p95 = 0;

    friend bool operator==(const DictationLatencyStats&, const DictationLatencyStats&) = default;
};

// Statistics over the completed sessions, and injection counters over all sessions.
struct DictationAggregateMetrics {
    std::optional<DictationLatencyStats> pressToCaptureMs;
    std::optional<DictationLatencyStats> releaseToTranscriptionStartMs;
    std::optional<DictationLatencyStats> transcriptionMs;
    std::optional<DictationLatencyStats> releaseToInjectionMs;
    std::int64_t emptyTranscriptSessions = 0;
    std::int64_t accessibilityInjectionCount = 0;
    std::int64_t clipboardInjectionCount = 0;
    std::int64_t otherInjectionCount = 0;

    friend bool operator==(const DictationAggregateMetrics&, const DictationAggregateMetrics&) = default;
};

// The content-free summary of one dictation session, derived from its trace events.
struct DictationSessionDiagnostics {
    std::string id;
    std::int64_t firstSequence = 0;
    std::string firstWallClockDisplay;
    std::string outcome;
    bool queued = false;
    std::optional<std::int64_t> pressToCaptureMs;
    std::optional<std::int64_t> holdMs;
    std::optional<std::int64_t> captureMs;
    std::optional<std::int64_t> releaseToTranscriptionStartMs;
    std::optional<std::int64_t> transcriptionMs;
    std::optional<std::int64_t> releaseToInjectionMs;
    std::optional<std::int64_t> transcriptChars;
    std::optional<std::int64_t> transcriptWords; // part of the format; never derived
    std::optional<std::string> injectionMethod;
    std::vector<std::string> anomalyFlags;

    friend bool operator==(const DictationSessionDiagnostics&, const DictationSessionDiagnostics&) = default;
};

// What the retained trace says about recent sessions: counts by outcome, latency statistics, restart gaps and readable
// observations. Holds no text of a dictation.
struct DictationDiagnosticsSnapshot {
    std::string generatedAt; // "HH:mm:ss.SSS", local time of the rebuild
    std::int64_t totalEvents = 0;
    std::int64_t totalSessions = 0;
    std::int64_t completedSessions = 0;
    std::int64_t failedSessions = 0;
    std::int64_t cancelledSessions = 0;
    std::int64_t shortHoldSessions = 0;
    std::int64_t secureFieldBlockedSessions = 0;
    std::int64_t queuedSessions = 0;
    std::int64_t queuedStartedSessions = 0;
    std::vector<std::int64_t> recentIdleRestartGapsMs;
    DictationAggregateMetrics aggregate;
    std::vector<std::string> observations;
    std::vector<std::string> coverageGaps;
    std::vector<DictationSessionDiagnostics> recentSessions;

    // What the recorder holds before its first rebuild.
    static DictationDiagnosticsSnapshot empty() { return {}; }

    friend bool operator==(const DictationDiagnosticsSnapshot&, const DictationDiagnosticsSnapshot&) = default;
};

// The overview file's bytes: one compact JSON object, keys in declaration order, absent values left out. None when a
// text is not well-formed UTF-8 (a session id read back from a damaged file).
std::optional<std::string> encodeDiagnosticsSnapshot(const DictationDiagnosticsSnapshot& snapshot);

} // namespace orvane
