#pragma once

#include "orvane/capture/AudioCaptureRecoveryIdentity.h"
#include "orvane/capture/CaptureRecoveryContext.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvane {

// One spool file as read from disk. Two records are the same file state when path, rate, frame count and identity
// agree; the context's phase may move on without making it another record.
struct AudioCaptureRecoveryRecord {
    std::filesystem::path fileURL;
    double sampleRate = 0;
    std::uint64_t frameCount = 0;
    std::optional<AudioCaptureRecoveryIdentity> identity;
    std::optional<CaptureRecoveryContext> context;

    friend bool operator==(const AudioCaptureRecoveryRecord& a, const AudioCaptureRecoveryRecord& b) {
        return a.fileURL == b.fileURL && a.sampleRate == b.sampleRate && a.frameCount == b.frameCount &&
               a.identity == b.identity;
    }
};

} // namespace orvane
