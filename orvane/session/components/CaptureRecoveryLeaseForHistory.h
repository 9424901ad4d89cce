#pragma once

#include "orvane/history/HistoryCaptureSpool.h"

#include <memory>

namespace orvane {
class AudioCaptureRecoveryLease;

// The capture's hold on a finished recording's spool file, as the history store sees it while the result travels
// into the outbox. The capture area knows nothing of history, so the session, which sees both, joins them here.
class CaptureRecoveryLeaseForHistory final : public HistoryCaptureRecoveryLease {
public:
    // None for none, so a payload without a lease hands the store none.
    static std::shared_ptr<HistoryCaptureRecoveryLease> wrap(std::shared_ptr<AudioCaptureRecoveryLease> lease);

    explicit CaptureRecoveryLeaseForHistory(std::shared_ptr<AudioCaptureRecoveryLease> lease)
        : lease_(std::move(lease)) {}

    void discardExplicitly() override;
    void discardAfterDurableStage(const std::string& namespaceDirectoryName, const platform::Uuid& requestID) override;

private:
    std::shared_ptr<AudioCaptureRecoveryLease> lease_;
};

} // namespace orvane
