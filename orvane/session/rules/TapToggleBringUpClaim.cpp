/*
 * Lets a tap-to-lock start take the shared bring-up state for its session.
 */
#include "orvane/session/rules/TapToggleBringUpClaim.h"

namespace orvane {

bool claimTapToggleBringUp(TapToggleBringUpState& state, const platform::Uuid& sessionID) {
    if (state.isIdle()) {
        state.phase = TapToggleBringUpState::Phase::starting(sessionID);
        return true;
    }
    // When the state is not idle, the phase kind is left unchanged.
    return state.phase.sessionID == sessionID;
}

} // namespace orvane
