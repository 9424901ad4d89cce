#include "orvane/session/components/TechnicalReportPreparation.h"

#include "concurrency/MainExecutor.h"
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/diagnostics/report/DictationTechnicalDiagnosticReport.h"
#include "orvane/diagnostics/report/TechnicalReportGathering.h"
#include "orvane/transcription/TranscriptionManager.h"

namespace orvane {

TechnicalReportPreparation::TechnicalReportPreparation(Dependencies dependencies) : deps_(std::move(dependencies)) {}

concurrency::Task<std::optional<PreparedDictationTechnicalReport>>
TechnicalReportPreparation::prepareTechnicalDiagnosticReport() {
    co_await concurrency::hopTo(deps_.main);
    if (deps_.supportJournal) {
        deps_.supportJournal->flushDroppedCount();
    }
    const auto generatedAt = deps_.main.clocks().wallNow();

    std::vector<DictationTechnicalProbe> probes;
    std::string probeCoverage(DictationTechnicalDiagnosticReport::kProbeCoverageUnavailable);
    if (const auto manager = deps_.transcriptionManager) {
        auto answer = co_await manager->technicalProbes();
        probes = std::move(answer.first);
        probeCoverage = std::move(answer.second);
        co_await concurrency::hopTo(deps_.main);
    }
    auto timeline =
        deps_.hotkeyTimeline ? deps_.hotkeyTimeline->snapshot(generatedAt) : OrdinaryHotkeyDiagnosticTimeline{};

    const auto gathering = deps_.gathering;
    if (!gathering) {
        co_return std::nullopt;
    }
    co_return co_await gathering->prepareTechnicalDiagnosticReport(std::move(probes), std::move(probeCoverage),
                                                                   std::move(timeline), generatedAt);
}

} // namespace orvane
