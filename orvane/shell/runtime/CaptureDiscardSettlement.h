#pragma once

#include "orvane/shell/runtime/OrvaneDelegate.h"

#include <memory>

namespace orvane {
class CaptureRecoveryPrivacyDiscards;

// The quit decision's view of the privacy erasures of spooled audio: unsettled while one is pending or has failed,
// and settled once the erasure queue has retried the failed ones and nothing is left.
class CaptureDiscardSettlement final : public PrivacyDiscardSettlement {
public:
    explicit CaptureDiscardSettlement(std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards)
        : discards_(std::move(discards)) {}

    bool hasUnsettledDiscards() const override;
    void whenSettled(std::function<void(bool ok)> completion) override;

private:
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards_;
};

} // namespace orvane
