// Account reset: the realtime bridge's teardown, which the reset shares with the session's other exits.
#include "orvane/session/DictationSessionCoordinator.h"

namespace orvane {

void DictationSessionCoordinator::tearDownRealtimeVivoraBridge(std::optional<platform::Uuid> sessionID) {
    assertOnMain();
    if (sessionID && realtimeVivoraSessionID_ && *realtimeVivoraSessionID_ != *sessionID) {
        return;
    }
    if (realtimeVivoraBootstrapTask_) {
        realtimeVivoraBootstrapTask_->cancel();
        realtimeVivoraBootstrapTask_.reset();
    }
    realtimeVivoraBridge_.reset();
    realtimeVivoraSessionID_.reset();
}

} // namespace orvane
