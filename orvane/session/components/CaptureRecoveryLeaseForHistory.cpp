#include "orvane/session/components/CaptureRecoveryLeaseForHistory.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"

namespace orvane {

std::shared_ptr<HistoryCaptureRecoveryLease>
CaptureRecoveryLeaseForHistory::wrap(std::shared_ptr<AudioCaptureRecoveryLease> lease) {
    if (!lease) {
        return nullptr;
    }
    return std::make_shared<CaptureRecoveryLeaseForHistory>(std::move(lease));
}

void CaptureRecoveryLeaseForHistory::discardExplicitly() {
    lease_->discardExplicitly();
}

void CaptureRecoveryLeaseForHistory::discardAfterDurableStage(const std::string& namespaceDirectoryName,
                                                              const platform::Uuid& requestID) {
    // The outbox holds the audio now; a spool file of another dictation stays where it is.
    static_cast<void>(lease_->discardIfIdentityMatches(namespaceDirectoryName, requestID));
}

} // namespace orvane
