#pragma once

#include "concurrency/Clocks.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/records/DictationStageTexts.h"
#include "orvane/records/HistoryWriteLease.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class AudioCaptureRecoveryLease;

// A finished dictation on its way to history, held until history accepts it. Replaced or cleared as a whole.
struct PendingHistoryPayload {
    platform::Uuid requestID;
    concurrency::WallInstant createdAt;
    // The write lease taken at session begin.
    std::optional<HistoryWriteLease> historyWriteLease;
    // The account namespace the capture was bound to.
    std::optional<HistoryAccountNamespace> historyNamespace;
    std::string transcript;
    std::optional<std::string> rawTranscript;
    std::optional<DictationStageTexts> dictationStages;
    // The recording as AAC in M4A.
    std::vector<std::uint8_t> audioM4A;
    double durationSeconds = 0;
    // Keeps the capture's spool file until the result is stored durably.
    std::shared_ptr<AudioCaptureRecoveryLease> recoveryLease;
};

} // namespace orvane
