/*
 * Implements the context every phase handler shares. The constructor moves the dependencies in,
 * builds the logger from them and gives the dictation a fresh identifier. The remaining members
 * read the runtime clocks, the settings or the published status at each call. recordTrace turns a
 * state into its trace name and hands everything to the installed trace entry, so setTraceEntry
 * must have run before the first event.
 */
#include "orvane/session/handlers/SessionContext.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/diagnostics/trace/SessionTraceEntry.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include <cassert>
#include <chrono>
#include <cmath>

namespace orvane {

SessionContext::SessionContext(Dependencies dependencies, DictationSessionPublishedState& published,
                               SessionStateMachine& machine)
    : dependencies_(std::move(dependencies)),
      logger_(dependencies_.log, dependencies_.logSubsystem, std::string(kLogCategory)), published_(published),
      machine_(machine) {
    // makeUuid must be set, because an empty std::function throws std::bad_function_call when
    // called.
    dictation_.id = dependencies_.makeUuid();
}

void SessionContext::recordTrace(std::string_view event, const std::optional<platform::Uuid>& sessionID,
                                 const std::optional<DictationSessionState>& state, std::string_view details,
                                 const std::optional<DiagnosticFields>& fields,
                                 std::optional<HotkeyDiagnosticDetail> failureCode) {
    assertOnMain();
    std::optional<std::string> stateName;
    if (state) {
        // Only the state's trace name travels on. With no state, the trace entry receives no name.
        stateName = std::string(state->traceName());
    }
    traceEntry_->recordTrace(event, sessionID, stateName, details, fields, failureCode);
}

void SessionContext::assertOnMain() const {
    // The check exists only in builds without NDEBUG.
    assert(dependencies_.runtime.main().isCurrent() && "the dictation session belongs to the main thread");
}

bool SessionContext::escapeCancelInFlightEnabled() const {
    // The qualification picks the namespace-level function, because unqualified the name would
    // find this member. defaults must not be null.
    return orvane::escapeCancelInFlightEnabled(*dependencies_.defaults, dependencies_.process);
}

bool SessionContext::undoCancelBannerEnabled() const {
    return orvane::undoCancelBannerEnabled(*dependencies_.defaults, dependencies_.process);
}

bool SessionContext::isTapToggleMode() const {
    return published_.recordingActivationMode.get() == RecordingActivationMode::tapToggle;
}

double SessionContext::systemUptimeSeconds() const {
    return std::chrono::duration<double>(dependencies_.runtime.clocks().uptime().time_since_epoch()).count();
}

std::int64_t SessionContext::currentUptimeMillis() const {
    // llround rounds halves away from zero, so 1234.5 ms gives 1235.
    return std::llround(
        std::chrono::duration<double, std::milli>(dependencies_.runtime.clocks().uptime().time_since_epoch()).count());
}

} // namespace orvane
