// The components the coordinator holds that run tasks of their own (and the delivery telemetry), and what the cloud
// delivery ledger reads of the session.
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/UndoHandler.h"

namespace orvane {

bool ResultsHandler::isDeliveringRequest(const platform::Uuid& requestID) const {
    if (handlers_.undo.inFlight().taskOwner() == requestID) {
        return true;
    }
    const auto& state = published_.state.get();
    return dictation_.id == requestID &&
           (state.is(DictationSessionState::Kind::finalizing) || state.is(DictationSessionState::Kind::injecting));
}

void ResultsHandler::removeLateCloudCopyTarget(const platform::Uuid& requestID) {
    assertOnMain();
    cloudDelivery_->removeLateCopyTarget(requestID);
}

} // namespace orvane
