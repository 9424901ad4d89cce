// The graph's diagnostics: the session trace recorder with its side of the technical report and the report's
// builder, and the crash reporter with its uploads when crash reporting is switched on.
#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"
#include "orvane/diagnostics/report/DictationTechnicalReportBuilder.h"
#include "orvane/diagnostics/report/TechnicalReportGathering.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/runtime/ClientCrashDiagnosticReporter.h"
#include "orvane/shell/runtime/CrashDiagnosticEnvelope.h"
#include "orvane/shell/runtime/CrashDiagnosticUploader.h"

namespace orvane {

// The trace recorder is always built; report gathering exists only when launch diagnostics were
// supplied, so technicalReportGathering() is null otherwise.
void AppGraph::buildDiagnostics() {
    const PrivateFileBoundary& files = *foundation_.privateFiles;
    // Trace file I/O runs on its own serial queue from serviceRuntime_, and the files carry
    // launchID_ in lower case, so launchID_ must be set before this runs.
    traceRecorder_ = DictationSessionTraceRecorder::make(
        {.main = runtime_.main(),
         .ioQueue = serviceRuntime_.makeSerialQueue(std::string(DictationSessionTraceRecorder::kIoQueueLabel)),
         .files = files,
         .crypto = platform_.crypto,
         .root = files.privateRoot(),
         .diagnosticsDirectory = files.diagnosticsDirectory(),
         .launchID = launchID_.lowerString(),
         .bundleIdentifier = platform_.process.bundleIdentifier(),
         .logger = foundation_.loggers.state});
    if (launchDiagnostics_) {
        // The gathering combines this launch's lifecycle record and evidence with the recorder;
        // the builder just forwards its inputs to buildDictationTechnicalReport.
        technicalReportGathering_ = std::make_shared<TechnicalReportGathering>(
            TechnicalReportGathering::Dependencies{.main = runtime_.main(),
                                                   .process = platform_.process,
                                                   .traceRecorder = traceRecorder_,
                                                   .lifecycle = launchDiagnostics_->lifecycle,
                                                   .evidence = launchDiagnostics_->evidence,
                                                   .builder = [](TechnicalReportBuildInputs inputs) {
                                                       return buildDictationTechnicalReport(std::move(inputs));
                                                   }});
    }
}

void AppGraph::buildCrashReporter() {
    // When reporting is off, crashReporter_ and crashUploader_ stay null, and crashReporter()
    // returns none.
    if (!isClientCrashReportingEnabled(*foundation_.channelDefaults, platform_.process))
        return;
    // One provider closure is copied into both the reporter and the uploader; each call asks
    // endpointProviders_ afresh.
    auto endpointProvider = [this] { return endpointProviders_->crashReporter(); };
    crashReporter_ = std::make_unique<ClientCrashDiagnosticReporter>(platform_.process, httpSession_, endpointProvider,
                                                                     foundation_.loggers.app);
    const BakedClientConfig& baked = *foundation_.bakedClientConfig;
    // The uploader applies the same acceptance policy from the baked config as the hotkey
    // diagnostic uploads.
    crashUploader_ = std::make_unique<CrashDiagnosticUploader>(CrashDiagnosticUploader::Dependencies{
        .session = httpSession_,
        .endpointProvider = endpointProvider,
        .acceptancePolicyAllows =
            [&baked](const platform::HttpRequest& request) { return baked.acceptancePolicyAllows(request); },
        .logger = foundation_.loggers.app});
    // Each payload's upload runs on its own, side by side with the others; the stop phase ends those still waiting.
    (void)crashReporter_->subscribe(
        platform_.crashPayloads, platform_.crypto, [this](std::string envelope, std::string diagnosticID) {
            // Each payload gets its own task in scope_ on the main executor, so uploads run side
            // by side and stop() ends those still pending.
            scope_.spawn(runtime_.main(), crashUploader_->upload(std::move(envelope), std::move(diagnosticID)));
        });
}

} // namespace orvane
