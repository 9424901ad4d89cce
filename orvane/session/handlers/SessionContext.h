#pragma once

#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/session/handlers/DictationSession.h"
#include "orvane/session/handlers/SessionStateMachine.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace concurrency {
class Runtime;
} // namespace concurrency
namespace platform {
class Process;
} // namespace platform

class DictationHistoryStore;
class DictationSessionTraceRecorder;
class HotkeyDiagnosticsController;
class SessionTraceEntry;
class TextInjectionService;
class TranscriptionManager;

// What every phase handler of the session shares: the runtime, the log and the settings, the services all phases
// drive, the published status, the dictation in progress, the one way into the session trace, and the state machine
// of the session that conducts them. Main-thread confined; owned by the session for its whole run.
class SessionContext {
public:
    struct Dependencies {
        concurrency::Runtime& runtime;
        platform::Log& log;
        std::string logSubsystem; // the bundle identifier
        std::shared_ptr<ChannelDefaults> defaults;
        const platform::Process& process;
        std::function<platform::Uuid()> makeUuid;
        // A line for the launch trace; empty: none is written.
        std::function<void(std::string_view)> appendLaunchTrace;
        DictationHistoryStore& historyStore;
        std::shared_ptr<TranscriptionManager> transcriptionManager;
        std::shared_ptr<TextInjectionService> textInjectionService;
        HotkeyDiagnosticsController& hotkeyDiagnostics;
        std::shared_ptr<DictationSessionTraceRecorder> traceRecorder;
    };

    static constexpr std::string_view kLogCategory = "state";

    SessionContext(Dependencies dependencies, DictationSessionPublishedState& published, SessionStateMachine& machine);
    SessionContext(const SessionContext&) = delete;
    SessionContext& operator=(const SessionContext&) = delete;

    // The session's owner, once it is held by a shared pointer: what tasks hold a handler by.
    void setOwner(std::weak_ptr<const void> owner) { owner_ = std::move(owner); }
    template <class Part>
    std::weak_ptr<Part> weakOf(Part& part) const {
        return sharedOf(part);
    }
    template <class Part>
    std::shared_ptr<Part> sharedOf(Part& part) const {
        const auto owner = owner_.lock();
        return owner ? std::shared_ptr<Part>(owner, &part) : nullptr;
    }

    // The trace entry the session installed; every trace event goes through `recordTrace`.
    void setTraceEntry(std::shared_ptr<SessionTraceEntry> entry) { traceEntry_ = std::move(entry); }
    SessionTraceEntry& traceEntry() { return *traceEntry_; }
    // Without a state the current one is recorded; events of the active session carry its text-processing fields; a
    // failure code becomes "support_failure".
    void recordTrace(std::string_view event, const std::optional<platform::Uuid>& sessionID,
                     const std::optional<DictationSessionState>& state, std::string_view details,
                     const std::optional<DiagnosticFields>& fields = std::nullopt,
                     std::optional<HotkeyDiagnosticDetail> failureCode = std::nullopt);

    concurrency::Runtime& runtime() { return dependencies_.runtime; }
    platform::Log& log() { return dependencies_.log; }
    const std::string& logSubsystem() const { return dependencies_.logSubsystem; }
    const platform::Logger& logger() const { return logger_; }
    const std::shared_ptr<ChannelDefaults>& defaults() const { return dependencies_.defaults; }
    const platform::Process& process() const { return dependencies_.process; }
    const std::function<platform::Uuid()>& makeUuid() const { return dependencies_.makeUuid; }
    const std::function<void(std::string_view)>& appendLaunchTrace() const { return dependencies_.appendLaunchTrace; }
    DictationHistoryStore& historyStore() { return dependencies_.historyStore; }
    const std::shared_ptr<TranscriptionManager>& transcriptionManager() const {
        return dependencies_.transcriptionManager;
    }
    const std::shared_ptr<TextInjectionService>& textInjectionService() const {
        return dependencies_.textInjectionService;
    }
    HotkeyDiagnosticsController& hotkeyDiagnostics() { return dependencies_.hotkeyDiagnostics; }
    const std::shared_ptr<DictationSessionTraceRecorder>& traceRecorder() const { return dependencies_.traceRecorder; }
    DictationSessionPublishedState& published() { return published_; }
    const DictationSessionPublishedState& published() const { return published_; }
    DictationSession& dictation() { return dictation_; }
    const DictationSession& dictation() const { return dictation_; }
    SessionStateMachine& machine() { return machine_; }
    const SessionStateMachine& machine() const { return machine_; }

    void assertOnMain() const;
    // The two switches of Escape, read at every call.
    bool escapeCancelInFlightEnabled() const;
    bool undoCancelBannerEnabled() const;
    bool isTapToggleMode() const;
    // System uptime in seconds, and in whole milliseconds (halves away from zero).
    double systemUptimeSeconds() const;
    std::int64_t currentUptimeMillis() const;

private:
    Dependencies dependencies_;
    platform::Logger logger_;
    DictationSessionPublishedState& published_;
    SessionStateMachine& machine_;
    DictationSession dictation_;
    std::shared_ptr<SessionTraceEntry> traceEntry_;
    std::weak_ptr<const void> owner_;
};

} // namespace orvane
