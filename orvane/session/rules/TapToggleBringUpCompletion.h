#pragma once

#include "orvane/session/rules/TapToggleBringUpState.h"
#include "platform/Uuid.h"

#include <optional>

namespace orvane {

// What the end of a tap-to-lock bring-up means for the session that reached recording.
enum class TapToggleBringUpCompletion {
    keepRecording, // it owned the bring-up and nobody asked to stop: the recording stays latched
    finalizeNow,   // a second tap asked to stop while it was starting: finalize it at once
    stale,         // the bring-up belongs to another session, or none runs
};

// Ends the bring-up of `sessionID`: a bring-up it owns returns to idle; any other is left as it is.
TapToggleBringUpCompletion completeTapToggleBringUpPhase(TapToggleBringUpState& state, const platform::Uuid& sessionID);

// A refused, failed or abandoned begin gives the bring-up back: without a session any bring-up ends; with one, only
// that session's.
void resetTapToggleBringUp(TapToggleBringUpState& state, const std::optional<platform::Uuid>& sessionID);

} // namespace orvane
