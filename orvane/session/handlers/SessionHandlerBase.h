/*
 * Gives each phase handler direct references into the one SessionContext, bound once in the
 * constructor, plus thin forwards for the main-thread check, tracing and state transitions. Every
 * cached field refers to storage the context owns: its dependencies, the published status and the
 * dictation. A handler therefore must not outlive its context, and it sees every change made to
 * those objects. The destructor is protected and non-virtual, so no code outside a handler can
 * delete one through this base.
 */
#pragma once

#include "orvane/session/handlers/SessionContext.h"

#include <functional>
#include <memory>
#include <string_view>

namespace orvane {

// What every phase handler reaches through the session's context, under the names its code uses: the runtime, the
// published status, the dictation, the log and settings, the shared services, the trace and the state machine.
class SessionHandlerBase {
protected:
    // Members are initialized in declaration order, so dictation_ is bound before press_,
    // binding_, finalization_ and delivery_ take its parts.
    explicit SessionHandlerBase(SessionContext& context)
        : context_(context), runtime_(context.runtime()), published_(context.published()),
          dictation_(context.dictation()), press_(dictation_.press), binding_(dictation_.capture),
          finalization_(dictation_.finalization), delivery_(dictation_.delivery), logger_(context.logger()),
          defaults_(context.defaults()), process_(context.process()), makeUuid_(context.makeUuid()),
          appendLaunchTrace_(context.appendLaunchTrace()), historyStore_(context.historyStore()),
          transcriptionManager_(context.transcriptionManager()), textInjectionService_(context.textInjectionService()) {
    }
    ~SessionHandlerBase() = default;
    SessionHandlerBase(const SessionHandlerBase&) = delete;
    SessionHandlerBase& operator=(const SessionHandlerBase&) = delete;

    void assertOnMain() const { context_.assertOnMain(); }
    void recordTrace(std::string_view event, const std::optional<platform::Uuid>& sessionID,
                     const std::optional<DictationSessionState>& state, std::string_view details,
                     const std::optional<DiagnosticFields>& fields = std::nullopt,
                     std::optional<HotkeyDiagnosticDetail> failureCode = std::nullopt) {
        context_.recordTrace(event, sessionID, state, details, fields, failureCode);
    }
    SessionStateMachine& machine() { return context_.machine(); }
    const SessionStateMachine& machine() const { return context_.machine(); }
    void transition(const DictationSessionEvent& event) { context_.machine().transition(event); }
    // An unset launch-trace callback writes nothing instead of throwing.
    void appendLaunchTraceLine(std::string_view line) const {
        if (appendLaunchTrace_) {
            appendLaunchTrace_(line);
        }
    }

    // The context reference and every reference below stay valid only as long as the context
    // lives.
    SessionContext& context_;
    concurrency::Runtime& runtime_;
    DictationSessionPublishedState& published_;
    DictationSession& dictation_;
    // The dictation's parts, by the phase each belongs to.
    DictationPress& press_;
    DictationCaptureBinding& binding_;
    DictationFinalization& finalization_;
    DictationDelivery& delivery_;
    const platform::Logger& logger_;
    // These refer to the context's shared pointers and callables, not copies, so the handler takes
    // no ownership of the services.
    const std::shared_ptr<ChannelDefaults>& defaults_;
    const platform::Process& process_;
    const std::function<platform::Uuid()>& makeUuid_;
    const std::function<void(std::string_view)>& appendLaunchTrace_;
    DictationHistoryStore& historyStore_;
    const std::shared_ptr<TranscriptionManager>& transcriptionManager_;
    const std::shared_ptr<TextInjectionService>& textInjectionService_;
};

} // namespace orvane
