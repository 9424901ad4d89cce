/*
 * Builds the session trace entry and routes trace recording through it. installTraceEntry fills a
 * set of callbacks that read the coordinator through a weak pointer, and each returns an empty or
 * default value once the coordinator is gone. It hands them, with the main executor, recorder and
 * logger, to SessionTraceEntry::make. recordTrace, traceEvents and diagnosticsSnapshot all
 * dereference the resulting entry, so installTraceEntry must run before any of them.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/trace/SessionTraceEntry.h"

namespace orvane {

void DictationSessionCoordinator::installTraceEntry() {
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    SessionTraceEntry::Session session;
    session.currentStateName = [weak] {
        const auto coordinator = weak.lock();
        return coordinator ? std::string(coordinator->published_.state->traceName()) : std::string();
    };
    session.activeSessionID = [weak] {
        const auto coordinator = weak.lock();
        // A default Uuid is returned when the coordinator is gone.
        return coordinator ? coordinator->activeSessionID_ : platform::Uuid{};
    };
    // Copies the support fields for the active text processing mode and style preferences; with no
    // coordinator the set is empty.
    session.textProcessingFields = [weak] {
        DiagnosticFields fields;
        if (const auto coordinator = weak.lock()) {
            for (auto& [key, value] : textProcessingSupportFields(coordinator->activeTextProcessingMode_,
                                                                  coordinator->activeTextStylePreferences_)) {
                fields.emplace(key, value);
            }
        }
        return fields;
    };
    // The log port decides whether debug lines are kept.
    session.debugLogging = [] { return true; };
    // True only during a diagnostics capturing phase that also has a capture present.
    session.hotkeyCaptureRunning = [weak] {
        const auto coordinator = weak.lock();
        if (!coordinator) {
            return false;
        }
        const HotkeyDiagnosticsController& diagnostics = coordinator->hotkeyDiagnostics_;
        return diagnostics.phase->kind == HotkeyDiagnosticsController::PhaseKind::capturing &&
               diagnostics.capture().has_value();
    };
    session.isHotkeyTimelineEvent = [](std::string_view event) {
        return HotkeyDiagnosticsController::forwardedTraceEvents().contains(event);
    };
    // Session IDs are passed on as lowercase text; with no coordinator the event is dropped.
    session.recordHotkeyTimelineEvent = [weak](const std::string& event, const std::string& state,
                                               const std::optional<platform::Uuid>& sessionID,
                                               std::optional<HotkeyDiagnosticDetail> failure) {
        if (const auto coordinator = weak.lock()) {
            std::optional<std::string> session;
            if (sessionID) {
                session = sessionID->lowerString();
            }
            coordinator->hotkeyDiagnostics_.recordSystemEvent(event, state, session, failure);
        }
    };
    traceEntry_ = SessionTraceEntry::make(runtime_.main(), traceRecorder_, std::move(session), logger_);
}

void DictationSessionCoordinator::recordTrace(std::string_view event, const std::optional<platform::Uuid>& sessionID,
                                              const std::optional<DictationSessionState>& state,
                                              std::string_view details, const std::optional<DiagnosticFields>& fields,
                                              std::optional<HotkeyDiagnosticDetail> failureCode) {
    assertOnMain();
    // Only the state's trace name is forwarded; with no state, no name is passed.
    std::optional<std::string> stateName;
    if (state) {
        stateName = std::string(state->traceName());
    }
    traceEntry_->recordTrace(event, sessionID, stateName, details, fields, failureCode);
}

concurrency::Published<std::vector<DictationSessionTraceEvent>>& DictationSessionCoordinator::traceEvents() {
    return traceEntry_->traceEvents();
}

concurrency::Published<DictationDiagnosticsSnapshot>& DictationSessionCoordinator::diagnosticsSnapshot() {
    return traceEntry_->diagnosticsSnapshot();
}

} // namespace orvane
