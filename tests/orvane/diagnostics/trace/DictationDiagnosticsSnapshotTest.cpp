/*
 * Checks encodeDiagnosticsSnapshot, which writes a DictationDiagnosticsSnapshot as compact JSON.
 * The empty snapshot must produce every required key, with zeros and empty arrays, in a fixed
 * order. Optional values are left out rather than written as null, slashes in strings are escaped,
 * and text that is not valid UTF-8 makes the encoder return no value.
 */
#include "orvane/diagnostics/trace/DictationDiagnosticsSnapshot.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

TEST(DictationDiagnosticsSnapshot, EncodesTheEmptySnapshotWithEveryRequiredKey) {
    const auto encoded = encodeDiagnosticsSnapshot(DictationDiagnosticsSnapshot::empty());
    ASSERT_TRUE(encoded);
    // Compared as one exact string, so key order and compact spacing are part of what is checked,
    // not just the parsed content.
    EXPECT_EQ(*encoded,
              R"({"generatedAt":"","totalEvents":0,"totalSessions":0,"completedSessions":0,"failedSessions":0,)"
              R"("cancelledSessions":0,"shortHoldSessions":0,"secureFieldBlockedSessions":0,"queuedSessions":0,)"
              R"("queuedStartedSessions":0,"recentIdleRestartGapsMs":[],"aggregate":{"emptyTranscriptSessions":0,)"
              R"("accessibilityInjectionCount":0,"clipboardInjectionCount":0,"otherInjectionCount":0},)"
              R"("observations":[],"coverageGaps":[],"recentSessions":[]})");
}

TEST(DictationDiagnosticsSnapshot, LeavesAbsentValuesOutAndNeverWritesTranscriptWords) {
    DictationDiagnosticsSnapshot snapshot;
    // Only transcriptionMs is set, so pressToCaptureMs must be absent from the aggregate rather
    // than written as null.
    snapshot.aggregate.transcriptionMs = DictationLatencyStats{1, 800, 800, 800, 800, 800};
    DictationSessionDiagnostics session;
    session.id = "A/B";
    session.outcome = "injected";
    session.holdMs = 420;
    session.anomalyFlags = {"queued_overlap"};
    snapshot.recentSessions = {session};
    const auto encoded = encodeDiagnosticsSnapshot(snapshot);
    ASSERT_TRUE(encoded);
    const auto json = nlohmann::json::parse(*encoded);
    EXPECT_EQ(json["aggregate"]["transcriptionMs"]["p95"], 800);
    EXPECT_FALSE(json["aggregate"].contains("pressToCaptureMs"));
    const auto& written = json["recentSessions"][0];
    EXPECT_EQ(written["holdMs"], 420);
    EXPECT_FALSE(written.contains("captureMs"));
    EXPECT_FALSE(written.contains("transcriptWords"));
    EXPECT_EQ(written["anomalyFlags"][0], "queued_overlap");
    EXPECT_NE(encoded->find(R"("A\/B")"), std::string::npos) << "slashes escaped as the trace's encoder does";

    // A lone 0xFF byte is not valid UTF-8, so the whole encode fails instead of writing a damaged
    // string.
    snapshot.recentSessions[0].id = "\xFF";
    EXPECT_FALSE(encodeDiagnosticsSnapshot(snapshot).has_value());
}

} // namespace
} // namespace orvane
