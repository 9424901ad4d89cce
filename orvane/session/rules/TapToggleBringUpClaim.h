#pragma once

#include "orvane/session/rules/TapToggleBringUpState.h"
#include "platform/Uuid.h"

namespace orvane {

// A tap-to-lock start claims the bring-up for its session before it shows the recording HUD: an idle bring-up becomes
// `starting` with that session, one the session already owns stays as it is, and one of another session refuses the
// claim (two sessions must never be brought up at once). True when the session owns the bring-up afterwards.
bool claimTapToggleBringUp(TapToggleBringUpState& state, const platform::Uuid& sessionID);

} // namespace orvane
