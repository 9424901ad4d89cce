#pragma once

#include "concurrency/Task.h"
#include "orvane/diagnostics/report/TechnicalReportBuilding.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace concurrency {
class MainExecutor;
}
namespace platform {
class Process;
}
class AppLifecycleDiagnostics;
class DiagnosticRuntimeEvidence;
class DictationSessionTraceRecorder;

// The trace recorder's side of preparing a technical report. On the main thread it describes the client, takes the
// recent launch records and awaits the runtime evidence for the current date (with the crash scan of the default
// folder); then the recorder reads its trace files and insertion summaries on its I/O queue, after every event
// recorded before, and the builder runs there. The caller resumes with the result on the main thread.
class TechnicalReportGathering {
public:
    struct Dependencies {
        concurrency::MainExecutor& main;
        const platform::Process& process;
        std::shared_ptr<DictationSessionTraceRecorder> traceRecorder;
        const AppLifecycleDiagnostics& lifecycle;
        std::shared_ptr<DiagnosticRuntimeEvidence> evidence;
        TechnicalReportBuilder builder;
    };

    explicit TechnicalReportGathering(Dependencies dependencies);

    concurrency::Task<std::optional<PreparedDictationTechnicalReport>>
    prepareTechnicalDiagnosticReport(std::vector<DictationTechnicalProbe> probes, std::string probeCoverage,
                                     OrdinaryHotkeyDiagnosticTimeline hotkeyTimeline,
                                     concurrency::WallInstant generatedAt);

private:
    Dependencies deps_;
};

} // namespace orvane
