/*
 * Gathers a technical report's inputs in two stages. First the client description, launch records,
 * probes and runtime evidence are taken on the main executor. Then the trace files and insertion
 * summaries are added inside the trace recorder's queued callback, where the builder also runs.
 * The coroutine waits on a continuation until that callback resumes it with the built report or
 * none.
 */
#include "orvane/diagnostics/report/TechnicalReportGathering.h"

#include "concurrency/Continuation.h"
#include "concurrency/MainExecutor.h"
#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"
#include "orvane/diagnostics/evidence/DiagnosticRuntimeEvidence.h"
#include "orvane/diagnostics/report/TechnicalReportClient.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"

namespace orvane {

TechnicalReportGathering::TechnicalReportGathering(Dependencies dependencies) : deps_(std::move(dependencies)) {}

concurrency::Task<std::optional<PreparedDictationTechnicalReport>>
TechnicalReportGathering::prepareTechnicalDiagnosticReport(std::vector<DictationTechnicalProbe> probes,
                                                           std::string probeCoverage,
                                                           OrdinaryHotkeyDiagnosticTimeline hotkeyTimeline,
                                                           concurrency::WallInstant generatedAt) {
    // Everything up to the evidence snapshot reads main-thread state, so the coroutine moves to
    // the main executor first.
    co_await concurrency::hopTo(deps_.main);
    // Shared, so that the queued callback can fill in the trace fields of these same inputs and
    // then move them whole into the builder.
    auto inputs = std::make_shared<TechnicalReportBuildInputs>();
    inputs->client = technicalReportClient(deps_.process);
    inputs->currentLaunchID = deps_.traceRecorder->launchID();
    inputs->generatedAt = generatedAt;
    inputs->lifecycle = deps_.lifecycle.recentRecords();
    inputs->probes = std::move(probes);
    inputs->probeCoverage = std::move(probeCoverage);
    inputs->hotkeyTimeline = std::move(hotkeyTimeline);
    inputs->evidence =
        co_await deps_.evidence->snapshot(deps_.main.clocks().wallNow(), inputs->client.bundleIdentifier, std::nullopt);

    // Copied out of deps_ so that the closures hold their own references instead of reading
    // through this object.
    auto recorder = deps_.traceRecorder;
    auto builder = deps_.builder;
    auto build = [recorder, builder,
                  inputs](concurrency::Continuation<std::optional<PreparedDictationTechnicalReport>> resume) {
        recorder->enqueueTechnicalReport(
            [builder, inputs, resume](TraceFileStore::RetainedEvents retained,
                                      std::vector<DictationSessionTraceEvent> insertionSummaries) {
                inputs->traceEvents = std::move(retained.events);
                inputs->traceReadLimited = retained.truncated;
                inputs->insertionSummaries = std::move(insertionSummaries);
                // An empty builder yields none instead of being called.
                resume.resume(builder ? builder(std::move(*inputs)) : std::nullopt);
            });
    };
    co_return co_await concurrency::withContinuation<std::optional<PreparedDictationTechnicalReport>>(build);
}

} // namespace orvane
