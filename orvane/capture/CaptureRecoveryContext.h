#pragma once

#include "orvane/records/TextOptions.h"

#include <cstdint>
#include <optional>

namespace orvane {

// The transcription settings a spooled capture was recorded under and how far its dictation got, packed into the
// spool header's 32-bit word so that a recovered file can be transcribed again as the user asked.
struct CaptureRecoveryContext {
    enum class Phase : std::uint8_t { capturing = 0, submissionStarted = 1, cancelled = 2, imported = 3 };

    TranscriptionModel model = TranscriptionModel::tavrin;
    TextProcessingMode mode = TextProcessingMode::minimal;
    DictationTextStylePreferences style;
    Phase phase = Phase::capturing;

    // Bits 0-7 hold 3, then model (8-10), mode (11-12), greeting (13-14), quotes (15), always-lowercase (16),
    // customization (17), phase (18-19); bits 20-31 stay 0.
    std::uint32_t packed() const;
    // None unless the marker is 3, the high bits are clear, the model ordinal is at most 4 and the greeting ordinal
    // is not 3.
    static std::optional<CaptureRecoveryContext> fromPacked(std::uint32_t word);

    friend bool operator==(const CaptureRecoveryContext& a, const CaptureRecoveryContext& b) {
        return a.model == b.model && a.mode == b.mode && a.style.alwaysLowercase == b.style.alwaysLowercase &&
               a.style.greeting == b.style.greeting && a.style.quotes == b.style.quotes &&
               a.style.customizationEnabled == b.style.customizationEnabled && a.phase == b.phase;
    }
};

// The phase of a raw value 0-3; none for any other.
std::optional<CaptureRecoveryContext::Phase> captureRecoveryPhase(std::uint32_t rawValue);

} // namespace orvane
