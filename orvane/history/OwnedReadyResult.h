#pragma once

#include "orvane/history/HistoryCaptureSpool.h"
#include "orvane/history/ReadyResultOutboxPayload.h"
#include "platform/Uuid.h"

#include <memory>
#include <string>

namespace orvane {

// A finished dictation the store holds in memory until it is durably staged in its account's outbox. The token tells
// two admissions of the same dictation apart, so a late staging report of an older one changes nothing.
struct OwnedReadyResult {
    platform::Uuid token;
    std::string namespaceDirectoryName;
    ReadyResultOutboxPayload payload;
    bool isSaving = false;
    // Keeps the capture's spool file until the outbox holds the audio; shared with the capture area.
    std::shared_ptr<HistoryCaptureRecoveryLease> recoveryLease;
};

} // namespace orvane
