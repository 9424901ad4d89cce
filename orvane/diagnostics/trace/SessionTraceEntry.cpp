/*
 * Implements SessionTraceEntry. recordTrace runs on the main thread: it merges fields, records the
 * event through the recorder, forwards wanted events to a running hotkey capture and then
 * schedules publication. Publication is coalesced into one posted task at a time. When that task
 * runs, it copies the recorder's recent events and snapshot into the published values and clears
 * the pending handle. The posted task and the journal sink hold the entry weakly.
 */
#include "orvane/diagnostics/trace/SessionTraceEntry.h"

#include "concurrency/MainExecutor.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"

#include <cassert>

namespace orvane {

// The constructor is private, so make is the only way to build an entry; owning it through
// shared_ptr is what lets weak_from_this work later.
std::shared_ptr<SessionTraceEntry> SessionTraceEntry::make(concurrency::MainExecutor& main,
                                                           std::shared_ptr<DictationSessionTraceRecorder> recorder,
                                                           Session session, platform::Logger stateLogger) {
    return std::shared_ptr<SessionTraceEntry>(
        new SessionTraceEntry(main, std::move(recorder), std::move(session), std::move(stateLogger)));
}

SessionTraceEntry::SessionTraceEntry(concurrency::MainExecutor& main,
                                     std::shared_ptr<DictationSessionTraceRecorder> recorder, Session session,
                                     platform::Logger stateLogger)
    : main_(main), recorder_(std::move(recorder)), session_(std::move(session)), logger_(std::move(stateLogger)) {}

void SessionTraceEntry::recordTrace(std::string_view event, const std::optional<platform::Uuid>& sessionID,
                                    const std::optional<std::string>& stateName, std::string_view details,
                                    const std::optional<DiagnosticFields>& fields,
                                    std::optional<HotkeyDiagnosticDetail> failure) {
    assert(main_.isCurrent());
    DiagnosticFields merged = fields.value_or(DiagnosticFields{});
    // Text-processing fields are added only when the event's session is the active one. emplace
    // never overwrites, so a key the caller passed keeps the caller's value.
    if (sessionID && session_.activeSessionID && *sessionID == session_.activeSessionID() &&
        session_.textProcessingFields) {
        for (const auto& [key, value] : session_.textProcessingFields()) {
            merged.emplace(key, value); // the caller's value wins
        }
    }
    if (failure) {
        // The failure code overwrites any "support_failure" field the caller passed.
        merged["support_failure"] = std::string(rawValue(*failure));
    }
    // The explicit state name wins, then the coordinator's current state, and otherwise the state
    // is empty.
    const std::string state = stateName ? *stateName : session_.currentStateName ? session_.currentStateName() : "";
    const DictationSessionTraceEvent recorded = recorder_->record(event, sessionID, state, details, merged);
    // Forwards only when every needed callback is set, the capture is running and it wants this
    // event.
    if (session_.hotkeyCaptureRunning && session_.hotkeyCaptureRunning() && session_.isHotkeyTimelineEvent &&
        session_.isHotkeyTimelineEvent(event) && session_.recordHotkeyTimelineEvent) {
        session_.recordHotkeyTimelineEvent(std::string(event), state, sessionID, failure);
    }
    scheduleTracePublish();
    if (session_.debugLogging && session_.debugLogging()) {
        logger_.debug("Trace", {{"sequence", recorded.sequence}, {"event", recorded.event}});
    }
}

void SessionTraceEntry::scheduleTracePublish() {
    if (pendingTracePublish_) {
        return; // the pending publication carries this event too
    }
    // The weak capture lets a destroyed entry drop the publication. Resetting the handle
    // afterwards lets the next event schedule a new one.
    pendingTracePublish_ = main_.postAfter(kPublishDelay, [weak = weak_from_this()] {
        const auto entry = weak.lock();
        if (!entry) {
            return;
        }
        entry->traceEvents_.set(entry->recorder_->recentEvents());
        entry->diagnosticsSnapshot_.set(entry->recorder_->diagnosticsSnapshot());
        entry->pendingTracePublish_.reset();
    });
}

SupportDiagnosticJournal::Sink SessionTraceEntry::journalSink() {
    // Holds the entry weakly, so once it is gone, incoming journal events are dropped.
    return [weak = weak_from_this()](const std::string& event, const DiagnosticFields& fields) {
        if (const auto entry = weak.lock()) {
            entry->recordTrace(event, std::nullopt, std::nullopt, "", fields);
        }
    };
}

} // namespace orvane
