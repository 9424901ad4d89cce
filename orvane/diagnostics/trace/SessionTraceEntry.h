#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Published.h"
#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/diagnostics/trace/DictationDiagnosticsSnapshot.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class MainExecutor;
} // namespace concurrency
class DictationSessionTraceRecorder;

// The session coordinator's single way into the trace: adds the active session's text-processing fields and the
// failure code, records the event, forwards hotkey-related events to a running guided hotkey capture, and publishes
// the recent events and the diagnostics snapshot 0.25 s after the first event of a burst, so observers see at most
// four updates a second. Main-thread confined; the coordinator supplies what it knows through `Session`.
class SessionTraceEntry : public std::enable_shared_from_this<SessionTraceEntry> {
public:
    static constexpr std::chrono::milliseconds kPublishDelay{250};

    // What the coordinator knows at the moment of a trace call.
    struct Session {
        std::function<std::string()> currentStateName;          // trace name of the published state
        std::function<platform::Uuid()> activeSessionID;        // always set
        std::function<DiagnosticFields()> textProcessingFields; // of the active session's mode and style
        std::function<bool()> debugLogging;
        // The guided hotkey capture: whether it runs, which events it wants, and where they go.
        std::function<bool()> hotkeyCaptureRunning;
        std::function<bool(std::string_view)> isHotkeyTimelineEvent;
        std::function<void(const std::string& event, const std::string& state,
                           const std::optional<platform::Uuid>& sessionID,
                           std::optional<HotkeyDiagnosticDetail> failure)>
            recordHotkeyTimelineEvent;
    };

    static std::shared_ptr<SessionTraceEntry> make(concurrency::MainExecutor& main,
                                                   std::shared_ptr<DictationSessionTraceRecorder> recorder,
                                                   Session session, platform::Logger stateLogger);

    void recordTrace(std::string_view event, const std::optional<platform::Uuid>& sessionID,
                     const std::optional<std::string>& stateName, std::string_view details,
                     const std::optional<DiagnosticFields>& fields = std::nullopt,
                     std::optional<HotkeyDiagnosticDetail> failure = std::nullopt);

    // The journal's sink: each journal event becomes a trace event without session, state or details. Holds this
    // entry weakly; events after it is gone are discarded.
    SupportDiagnosticJournal::Sink journalSink();

    concurrency::Published<std::vector<DictationSessionTraceEvent>>& traceEvents() { return traceEvents_; }
    concurrency::Published<DictationDiagnosticsSnapshot>& diagnosticsSnapshot() { return diagnosticsSnapshot_; }
    bool publicationPending() const { return pendingTracePublish_.has_value(); }

private:
    SessionTraceEntry(concurrency::MainExecutor& main, std::shared_ptr<DictationSessionTraceRecorder> recorder,
                      Session session, platform::Logger stateLogger);
    void scheduleTracePublish();

    concurrency::MainExecutor& main_;
    std::shared_ptr<DictationSessionTraceRecorder> recorder_;
    Session session_;
    platform::Logger logger_;
    std::optional<concurrency::Cancellable> pendingTracePublish_;
    concurrency::Published<std::vector<DictationSessionTraceEvent>> traceEvents_;
    concurrency::Published<DictationDiagnosticsSnapshot> diagnosticsSnapshot_;
};

} // namespace orvane
