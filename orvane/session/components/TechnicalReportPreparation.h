#pragma once

#include "concurrency/Task.h"
#include "orvane/diagnostics/report/PreparedDictationTechnicalReport.h"

#include <memory>
#include <optional>

namespace orvane {
namespace concurrency {
class MainExecutor;
}
class OrdinaryHotkeyDiagnosticTimelineBuffer;
class SupportDiagnosticJournal;
class TechnicalReportGathering;
class TranscriptionManager;

// The coordinator's step of a technical report: flushes the support journal's drop count, takes the generation instant
// once, asks the transcription manager for its route probes and coverage word, snapshots the ordinary hotkey timeline
// for that instant, and hands everything to the trace recorder's gathering, answering its result unchanged. It reads
// the session's collaborators only, never the session itself, so a report prepared during a dictation changes nothing
// of it. Main thread.
class TechnicalReportPreparation {
public:
    struct Dependencies {
        concurrency::MainExecutor& main;
        std::shared_ptr<SupportDiagnosticJournal> supportJournal;               // none: nothing to flush
        std::shared_ptr<TranscriptionManager> transcriptionManager;             // none: no probes, "unavailable"
        std::shared_ptr<OrdinaryHotkeyDiagnosticTimelineBuffer> hotkeyTimeline; // none: an empty timeline
        std::shared_ptr<TechnicalReportGathering> gathering;                    // none: no report can be prepared
    };

    explicit TechnicalReportPreparation(Dependencies dependencies);

    concurrency::Task<std::optional<PreparedDictationTechnicalReport>> prepareTechnicalDiagnosticReport();

private:
    Dependencies deps_;
};

} // namespace orvane
