// The graph with the process entry's launch diagnostics: the trace carries the lifecycle record's launch identifier,
// the exit paths reach that record, and the technical report can be gathered from it and the runtime evidence.
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"
#include "orvane/diagnostics/evidence/DiagnosticRuntimeEvidence.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "orvane/diagnostics/report/TechnicalReportGathering.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

const platform::Uuid kGraphLaunch = *platform::Uuid::parse("ABCDEF01-2345-4678-89AB-CDEF01234567");

class AppGraphLaunchDiagnosticsTest : public ::testing::Test {
protected:
    // Spawns the graph's stop on the main executor and drains virtual time. The ASSERT only ends
    // this helper, so a stop that never finishes fails the test without ending the caller.
    void stopGraph(AppGraph& graph) {
        auto stopping = concurrency::spawn(time.main(), graph.stop());
        time.runUntilIdle();
        ASSERT_TRUE(stopping.isDone());
    }

    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    // Members initialise in declaration order, so desktop must stay above privateFiles, and
    // privateFiles above lifecycle, which builds its folder from it.
    PrivateFileBoundary privateFiles{desktop.fileSystem(), desktop.process(), desktop.crypto()};
    // The fixture's lifecycle record lives under the private root's diagnostics folder, carries
    // kGraphLaunch and reports an empty process identity.
    AppLifecycleDiagnostics lifecycle{DiagnosticFileFolder::underPrivateRoot(privateFiles, "diagnostics/lifecycle-v1"),
                                      kGraphLaunch, [] { return AppProcessIdentity{}; }};
};

TEST_F(AppGraphLaunchDiagnosticsTest, TheTraceCarriesTheRecordsLaunchIdentifierAndTheReportCanBeGathered) {
    // Bundles the fixture's lifecycle record with runtime evidence that reads the simulated
    // workspace, application, accessibility and keyboard, and stores under its own evidence-v1
    // folder.
    LaunchDiagnostics diagnostics{
        .lifecycle = lifecycle,
        .evidence = DiagnosticRuntimeEvidence::make(
            {.main = time.main(),
             .queue = time.makeSerialQueue(std::string(DiagnosticRuntimeEvidence::kQueueLabel)),
             .workspace = desktop.workspace(),
             .application = desktop.application(),
             .accessibility = desktop.accessibility(),
             .keyboard = desktop.keyboard(),
             .folder = DiagnosticFileFolder::underPrivateRoot(privateFiles, "diagnostics/evidence-v1"),
             .defaultCrashDirectory = base.path() / "reports"})};
    lifecycle.recordLaunchStart(time.wallNow());
    AppGraph graph({.runtime = time, .platform = desktop.platform(), .launchDiagnostics = &diagnostics});

    EXPECT_EQ(graph.launchID(), kGraphLaunch);
    // The trace recorder holds the same identifier as text, in lowercase.
    EXPECT_EQ(graph.traceRecorder().launchID(), "abcdef01-2345-4678-89ab-cdef01234567");
    EXPECT_TRUE(graph.technicalReportGathering());
    graph.lifecycle().recordRequestedReason(LaunchEndReason::userQuit);
    // Setting the reason through the graph shows up in the fixture's object, so the graph writes
    // into the record it was handed.
    EXPECT_EQ(lifecycle.record()->requestedReason, LaunchEndReason::userQuit) << "the exit paths reach the record";
    stopGraph(graph);
}

TEST_F(AppGraphLaunchDiagnosticsTest, TheGatheringBuildsTheReportAndTheControllerMakesItsUploaders) {
    LaunchDiagnostics diagnostics{
        .lifecycle = lifecycle,
        .evidence = DiagnosticRuntimeEvidence::make(
            {.main = time.main(),
             .queue = time.makeSerialQueue(std::string(DiagnosticRuntimeEvidence::kQueueLabel)),
             .workspace = desktop.workspace(),
             .application = desktop.application(),
             .accessibility = desktop.accessibility(),
             .keyboard = desktop.keyboard(),
             .folder = DiagnosticFileFolder::underPrivateRoot(privateFiles, "diagnostics/evidence-v1"),
             .defaultCrashDirectory = base.path() / "reports"})};
    lifecycle.recordLaunchStart(time.wallNow());
    AppGraph graph({.runtime = time, .platform = desktop.platform(), .launchDiagnostics = &diagnostics});
    // One traced hotkey press, drained before gathering, is what makes the report's hotkeyCoverage
    // read hotkey_event_observed.
    graph.traceRecorder().record("hotkey_pressed", std::nullopt, "idle", "", {});
    time.runUntilIdle();

    std::optional<std::optional<PreparedDictationTechnicalReport>> prepared;
    // The coroutine takes its inputs as reference parameters rather than captures: the lambda
    // temporary dies once spawn returns, while its parameters live in the coroutine frame across
    // the suspension.
    auto preparing = concurrency::spawn(
        time.main(),
        [](TechnicalReportGathering& gathering, concurrency::WallInstant now,
           std::optional<std::optional<PreparedDictationTechnicalReport>>& out) -> concurrency::Task<void> {
            out = co_await gathering.prepareTechnicalDiagnosticReport({}, "unavailable", {}, now);
        }(*graph.technicalReportGathering(), time.wallNow(), prepared));
    time.runUntilIdle();
    ASSERT_TRUE(prepared && *prepared) << "the graph's gathering has the report builder";
    const auto& report = (*prepared)->report;
    EXPECT_EQ(report.hotkeyCoverage, "hotkey_event_observed");
    ASSERT_TRUE(report.lifecycle);
    ASSERT_FALSE(report.lifecycle->empty());
    EXPECT_EQ(report.lifecycle->front().launchID, kGraphLaunch);

    // Nobody is signed in on the simulated desktop: the uploader refuses without asking for an endpoint.
    auto uploader = graph.hotkeyDiagnostics().makeTechnicalDiagnosticUploader();
    // The send runs as its own task; with nobody signed in it ends with the unavailable message
    // and no retry offered.
    auto sending = concurrency::spawn(time.main(), uploader->send((*prepared)->data));
    time.runUntilIdle();
    ASSERT_TRUE(sending.isDone());
    EXPECT_EQ(*uploader->message(), TechnicalDiagnosticUploader::kUnavailableMessage);
    EXPECT_FALSE(*uploader->canRetry());
    // Requests may still have been made, but none of them to the technical diagnostics path.
    for (const auto& request : desktop.httpNetwork().requests()) {
        EXPECT_EQ(request.request.url.find("/v1/diagnostics/technical"), std::string::npos);
    }
    stopGraph(graph);
}

TEST_F(AppGraphLaunchDiagnosticsTest, WithoutThemTheGraphHasItsOwnIdentifierAndARecordThatWritesNothing) {
    // Built without LaunchDiagnostics, the graph makes its own launch identifier and has no report
    // gathering.
    AppGraph graph(time, desktop.platform());
    EXPECT_NE(graph.launchID(), kGraphLaunch);
    EXPECT_FALSE(graph.technicalReportGathering());
    graph.lifecycle().recordRequestedReason(LaunchEndReason::memoryController);
    graph.lifecycle().markEnded(time.wallNow());
    // Even after a requested reason and an end mark, no lifecycle-v1 folder appears, so this
    // record writes nothing to disk.
    EXPECT_FALSE(std::filesystem::exists(privateFiles.diagnosticsDirectory() / "lifecycle-v1"));
    stopGraph(graph);
}

} // namespace
} // namespace orvane
