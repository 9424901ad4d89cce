/*
 * Ends or abandons a tap-to-lock bring-up, returning the shared state to idle only for the session
 * that owns it.
 */
#include "orvane/session/rules/TapToggleBringUpCompletion.h"

namespace orvane {

namespace {

// The idle check comes first because an idle phase carries no session, so the ID comparison only
// ever sees starting or stopRequested.
bool bringUpOwnedBy(const TapToggleBringUpState& state, const platform::Uuid& sessionID) {
    return !state.isIdle() && state.phase.sessionID == sessionID;
}

} // namespace

TapToggleBringUpCompletion completeTapToggleBringUpPhase(TapToggleBringUpState& state,
                                                         const platform::Uuid& sessionID) {
    if (!bringUpOwnedBy(state, sessionID))
        return TapToggleBringUpCompletion::stale;
    // The kind must be read before the phase is cleared to idle, or the pending stop request would
    // be lost.
    const bool stopRequested = state.phase.kind == TapToggleBringUpState::Phase::Kind::stopRequested;
    state.phase = TapToggleBringUpState::Phase::idle();
    return stopRequested ? TapToggleBringUpCompletion::finalizeNow : TapToggleBringUpCompletion::keepRecording;
}

void resetTapToggleBringUp(TapToggleBringUpState& state, const std::optional<platform::Uuid>& sessionID) {
    // Without a session ID, whatever session holds the bring-up is cleared.
    if (!sessionID || bringUpOwnedBy(state, *sessionID))
        state.phase = TapToggleBringUpState::Phase::idle();
}

} // namespace orvane
