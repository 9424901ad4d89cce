// The coordinator's step of a technical report, through the coordinator's one member for it, with the trace recorder's
// gathering over the fixture's real trace recorder and a recording builder, or the real builder behind it.
#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"
#include "orvane/diagnostics/evidence/DiagnosticRuntimeEvidence.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/diagnostics/report/DictationTechnicalReportBuilder.h"
#include "orvane/diagnostics/report/TechnicalReportGathering.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Fixed launch identity handed to the lifecycle diagnostics, so every test in this file sees the
// same launch.
const platform::Uuid kReportLaunch = *platform::Uuid::parse("ABCDEF01-2345-4678-89AB-CDEF01234567");

// Adds to the session fixture the diagnostics a technical report gathers from, and records each
// call of the report builder so tests can inspect exactly what the gathering handed it.
class DictationSessionCoordinatorTechnicalReportTest : public testsupport::SessionCoordinatorFixture {
protected:
    // The boundary is built from the fake desktop's file system, process and crypto, and the
    // lifecycle diagnostics keep their files under the temporary folder's lifecycle directory with
    // a default process identity.
    DictationSessionCoordinatorTechnicalReportTest()
        : boundary_(desktop.fileSystem(), desktop.process(), desktop.crypto()),
          lifecycle_(DiagnosticFileFolder(boundary_, temporary.path(), temporary.path() / "lifecycle"), kReportLaunch,
                     [] { return AppProcessIdentity{}; }) {}

    // Must run before any report is prepared: it builds the evidence, installs a gathering factory
    // in the coordinator options and makes the coordinator. With realBuilder false the builder
    // returns a fixed report; with true it forwards to the real builder.
    void makeReportCoordinator(std::string mode = "holdToTalk", bool realBuilder = false) {
        // The evidence runs on its own serial queue and points its crash directory at a folder
        // named no-crash-folder; the second test expects the crash scan to read unavailable.
        evidence_ = DiagnosticRuntimeEvidence::make(
            {.main = time.main(),
             .queue = time.makeSerialQueue(std::string(DiagnosticRuntimeEvidence::kQueueLabel)),
             .workspace = desktop.workspace(),
             .application = desktop.application(),
             .accessibility = desktop.accessibility(),
             .keyboard = desktop.keyboard(),
             .folder = DiagnosticFileFolder(boundary_, temporary.path(), temporary.path() / "evidence"),
             .defaultCrashDirectory = temporary.path() / "no-crash-folder"});
        testsupport::SessionCoordinatorOptions options;
        options.recordingActivationMode = std::move(mode);
        // The factory receives a trace recorder and wraps it in a gathering together with the
        // lifecycle diagnostics, the evidence and a builder, all sharing the main executor and the
        // fake process.
        options.technicalReportGathering = [this,
                                            realBuilder](std::shared_ptr<DictationSessionTraceRecorder> recorder) {
            return std::make_shared<TechnicalReportGathering>(TechnicalReportGathering::Dependencies{
                .main = time.main(),
                .process = desktop.process(),
                .traceRecorder = std::move(recorder),
                .lifecycle = lifecycle_,
                .evidence = evidence_,
                .builder = [this, realBuilder](
                               TechnicalReportBuildInputs inputs) -> std::optional<PreparedDictationTechnicalReport> {
                    // Pushed before building so a test can check where the builder ran: true means
                    // the main executor was not current.
                    onTraceQueue_.push_back(!time.main().isCurrent());
                    // Copied here, before the real branch moves the inputs away, so tests can
                    // compare the report against exactly what was gathered.
                    builds_.push_back(inputs);
                    if (realBuilder) {
                        return buildDictationTechnicalReport(std::move(inputs));
                    }
                    PreparedDictationTechnicalReport prepared;
                    // A fixed payload lets a test confirm the prepared report came back from this
                    // builder unchanged.
                    prepared.data = "{\"events\":[]}";
                    return prepared;
                }});
        };
        // Draining after construction lets start-up trace events and queued work settle, so counts
        // taken later start from a quiet state.
        makeCoordinator(options);
        time.runUntilIdle();
    }

    // Runs the coordinator's report preparation as a coroutine on the main executor and drains the
    // fake clock until nothing is left.
    std::optional<PreparedDictationTechnicalReport> prepareReport() {
        // The outer optional stays empty if the coroutine never finished; the inner one is the
        // coordinator's answer, which may itself be empty when no report is prepared.
        std::optional<std::optional<PreparedDictationTechnicalReport>> result;
        // The coroutine lambda captures nothing and takes the coordinator and the result as
        // parameters, so the references live in the coroutine frame rather than in a lambda object
        // destroyed right after the call.
        auto handle = concurrency::spawn(
            time.main(),
            [](DictationSessionCoordinator& coordinator,
               std::optional<std::optional<PreparedDictationTechnicalReport>>& out) -> concurrency::Task<void> {
                out = co_await coordinator.prepareTechnicalDiagnosticReport();
            }(*coordinator, result));
        time.runUntilIdle();
        // value() throws if the coroutine did not finish after draining, which fails the test
        // instead of returning a misleading empty report.
        return result.value();
    }

    // Declared before lifecycle_ because members are initialised in declaration order and the
    // lifecycle's file folder is built from this boundary.
    PrivateFileBoundary boundary_;
    AppLifecycleDiagnostics lifecycle_;
    std::shared_ptr<DiagnosticRuntimeEvidence> evidence_;
    // One entry per builder call, kept in step with onTraceQueue_.
    std::vector<TechnicalReportBuildInputs> builds_;
    std::vector<bool> onTraceQueue_;
};

// Without an endpoint selector the gathering has nothing to probe, so the inputs carry no probes
// and a coverage of unavailable.
TEST_F(DictationSessionCoordinatorTechnicalReportTest, WithoutAnEndpointSelectorThereAreNoProbesAndNoCoverage) {
    makeReportCoordinator();
    ASSERT_FALSE(transcriptionManager().endpointSelector()) << "the fixture's manager resolves no selector";
    const auto prepared = prepareReport();
    ASSERT_TRUE(prepared);
    ASSERT_EQ(builds_.size(), 1u);
    EXPECT_TRUE(builds_[0].probes.empty());
    EXPECT_EQ(builds_[0].probeCoverage, "unavailable");
}

TEST_F(DictationSessionCoordinatorTechnicalReportTest, TheBuilderRunsOnceOffTheMainThreadWithTheInstantTakenFirst) {
    makeReportCoordinator();
    // Removing the short version string makes the client's app version fall back to
    // redacted_unknown while a report is still produced.
    desktop.process().setInfoValue("CFBundleShortVersionString", std::nullopt);
    // A hotkey event carrying two earlier drops; the journal counts them without writing anything
    // to the trace yet.
    HotkeyMonitorDiagnosticEvent lost;
    lost.droppedBefore = 2;
    lost.shortcut = "rightOption";
    lost.expectedMainKeyCode = 49; // another key's observation: its losses are counted, nothing is flushed yet
    lost.keyCode = 50;
    supportJournal().recordHotkeyEvent(lost);
    ASSERT_EQ(supportJournal().droppedCount(), 2);
    // Trace size before preparing, so the search below only looks at events the preparation added.
    const auto before = traceEventNames().size();
    // Read before preparing with no clock advance in between, so equality with the inputs' instant
    // shows the gathering took its timestamp at the start.
    const auto generatedAt = time.wallNow();

    const auto prepared = prepareReport();

    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->data, "{\"events\":[]}");
    ASSERT_EQ(builds_.size(), 1u);
    // Exactly one builder call, and it did not run on the main executor.
    EXPECT_EQ(onTraceQueue_, std::vector<bool>{true});
    const auto& inputs = builds_[0];
    EXPECT_EQ(inputs.generatedAt, generatedAt);
    EXPECT_EQ(inputs.client.appVersion, "redacted_unknown") << "no short version, a report all the same";
    EXPECT_EQ(inputs.client.bundleIdentifier, "com.varnel.dictation");
    EXPECT_EQ(inputs.currentLaunchID, traceRecorder().launchID());
    ASSERT_TRUE(inputs.hotkeyTimeline);
    ASSERT_TRUE(inputs.lifecycle);
    EXPECT_EQ(inputs.evidence.crashScan, "unavailable");
    // The journal's drop count was flushed into the trace before the trace was read for the report.
    EXPECT_EQ(supportJournal().droppedCount(), 0);
    const auto names = traceEventNames();
    ASSERT_GT(names.size(), before);
    // Searching from the earlier size means an older drop event cannot satisfy the check.
    EXPECT_NE(std::find(names.begin() + static_cast<std::ptrdiff_t>(before), names.end(), "support_diagnostic_dropped"),
              names.end());
    // The same drop event also reached the builder's trace events, which shows the flush came
    // before the trace was read.
    EXPECT_NE(std::find_if(inputs.traceEvents.begin(), inputs.traceEvents.end(),
                           [](const auto& event) { return event.event == "support_diagnostic_dropped"; }),
              inputs.traceEvents.end());
}

TEST_F(DictationSessionCoordinatorTechnicalReportTest, APreparationDuringADictationChangesNoSessionField) {
    makeReportCoordinator();
    // Seconds since the fake uptime origin, since duration<double> defaults to seconds, the unit
    // the pressed event takes.
    const double pressUptime = std::chrono::duration<double>(time.uptime().time_since_epoch()).count();
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(pressUptime));
    time.runUntilIdle();
    ASSERT_EQ(coordinator->published().state.get(), DictationSessionState::recording());
    // Snapshots of every session field the preparation must leave alone, including the trace
    // contents.
    const auto state = coordinator->published().state.get();
    const auto phase = coordinator->published().progressPhase.get();
    const auto session = coordinator->liveSessionID();
    const auto names = traceEventNames();
    int stateChanges = 0;
    // Both watchers add to one counter, so any state or phase notification during preparation
    // shows up as a nonzero count.
    auto watch = coordinator->published().state.onDidChange([&](const DictationSessionState&) { ++stateChanges; });
    auto watchPhase =
        coordinator->published().progressPhase.onDidChange([&](const DictationProgressPhase&) { ++stateChanges; });

    ASSERT_TRUE(prepareReport());

    EXPECT_EQ(stateChanges, 0);
    EXPECT_EQ(coordinator->published().state.get(), state);
    EXPECT_EQ(coordinator->published().progressPhase.get(), phase);
    EXPECT_EQ(coordinator->liveSessionID(), session);
    // Equality of the whole name list means the preparation, with no journal drops to flush here,
    // added no trace event while a dictation was live.
    EXPECT_EQ(traceEventNames(), names);
}

TEST_F(DictationSessionCoordinatorTechnicalReportTest, TheRealBuilderReportsWhatThePreparationGathered) {
    // Recording a launch start before the coordinator exists gives the lifecycle diagnostics
    // content, checked below as a non-empty lifecycle.
    lifecycle_.recordLaunchStart(time.wallNow());
    makeReportCoordinator("holdToTalk", true);
    const double pressUptime = std::chrono::duration<double>(time.uptime().time_since_epoch()).count();
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(pressUptime));
    time.runUntilIdle();
    const auto session = coordinator->liveSessionID();
    ASSERT_TRUE(session);
    // One second passes with the engine running but no microphone buffers delivered, which the
    // report classes as buffersNotReceived.
    time.advance(1s);

    const auto prepared = prepareReport();

    ASSERT_TRUE(prepared);
    ASSERT_EQ(builds_.size(), 1u);
    const auto& gathered = builds_[0];
    const auto& report = prepared->report;
    // Each gathered input must pass into the real report unchanged.
    EXPECT_EQ(report.lifecycle, gathered.lifecycle);
    ASSERT_TRUE(report.lifecycle);
    EXPECT_FALSE(report.lifecycle->empty());
    EXPECT_EQ(report.evidence, gathered.evidence);
    EXPECT_EQ(report.hotkeyTimeline, gathered.hotkeyTimeline);
    EXPECT_EQ(report.probes, gathered.probes);
    EXPECT_EQ(report.probeCoverage, gathered.probeCoverage);
    EXPECT_EQ(report.client, gathered.client);
    // The dictation in progress is in it: the engine started, but the microphone delivered nothing yet.
    EXPECT_EQ(report.hotkeyCoverage, "hotkey_event_observed");
    ASSERT_FALSE(report.attempts.empty());
    EXPECT_EQ(report.attempts[0].id, session->lowerString());
    EXPECT_EQ(report.attempts[0].failureClass, DictationTechnicalFailureClass::buffersNotReceived);
    // Every retained event is counted, and the coverage reports scanning all the trace events the
    // gathering collected.
    EXPECT_EQ(report.retainedEventCount, static_cast<std::int64_t>(report.events.size()));
    EXPECT_EQ(report.coverage->scannedEventCount, static_cast<std::int64_t>(gathered.traceEvents.size()));
    // Decoding the serialized data must reproduce the same report, a round trip of the builder's
    // output.
    EXPECT_EQ(decodeTechnicalReport(prepared->data).value(), report);
}

// With no gathering option the preparation still finishes but answers with no report, so the outer
// optional is filled and the inner one is empty.
TEST_F(DictationSessionCoordinatorTechnicalReportTest, WithoutTheGatheringNothingIsPrepared) {
    makeCoordinator();
    time.runUntilIdle();
    EXPECT_FALSE(prepareReport());
}

} // namespace
} // namespace orvane
