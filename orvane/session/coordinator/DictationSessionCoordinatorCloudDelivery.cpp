// Cloud delivery: the ledger the coordinator holds, and what the ledger reads of the session.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

namespace orvane {

void DictationSessionCoordinator::installCloudDelivery() {
    // The ledger reads the session through its view only, held weakly like every other hook of the coordinator.
    const std::shared_ptr<const CloudDeliverySessionView> view(shared_from_this(),
                                                               static_cast<const CloudDeliverySessionView*>(this));
    cloudDelivery_ = CloudDeliveryLedger::make(CloudDeliveryLedger::Dependencies{
        .runtime = runtime_,
        .logger = logger_,
        .makeUuid = makeUuid_,
        .historyStore = historyStore_,
        .transcriptionManager = transcriptionManager_,
        .session = view,
        .lateCloudCopyTargets = published_.lateCloudCopyTargets,
    });
}

bool DictationSessionCoordinator::isDeliveringRequest(const platform::Uuid& requestID) const {
    if (undoTranscriptionTaskOwner_ == requestID) {
        return true;
    }
    const auto& state = published_.state.get();
    return activeSessionID_ == requestID &&
           (state.is(DictationSessionState::Kind::finalizing) || state.is(DictationSessionState::Kind::injecting));
}

void DictationSessionCoordinator::setCloudDeliveryNetworkPathMonitors(
    std::shared_ptr<platform::NetworkPathMonitorFactory> factory) {
    assertOnMain();
    cloudDelivery_->setNetworkPathMonitors(std::move(factory));
}

void DictationSessionCoordinator::removeLateCloudCopyTarget(const platform::Uuid& requestID) {
    assertOnMain();
    cloudDelivery_->removeLateCopyTarget(requestID);
}

} // namespace orvane
