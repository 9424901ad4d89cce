/*
 * Adapts the capture privacy-discard record to the quit decision's settlement interface, passing
 * both the immediate check and the completion wait straight through to it.
 */
#include "orvane/shell/runtime/CaptureDiscardSettlement.h"

#include "orvane/capture/CaptureRecoveryPrivacyDiscards.h"

namespace orvane {

bool CaptureDiscardSettlement::hasUnsettledDiscards() const {
    return !discards_->isSettledNow();
}

void CaptureDiscardSettlement::whenSettled(std::function<void(bool ok)> completion) {
    discards_->whenPrivacyDiscardsSettled(std::move(completion));
}

} // namespace orvane
