/*
 * Packs a capture's transcription settings and its phase into one 32-bit word, and unpacks them
 * again. packed ORs each field in at its bit offset above a fixed marker in the low byte.
 * fromPacked checks the marker, the unused high bits and two ordinal ranges before casting each
 * field back.
 */
#include "orvane/capture/CaptureRecoveryContext.h"

namespace orvane {
namespace {

constexpr std::uint32_t kContextMarker = 3;

} // namespace

std::optional<CaptureRecoveryContext::Phase> captureRecoveryPhase(std::uint32_t rawValue) {
    // Only 0-3 are phases; anything larger gives none.
    if (rawValue > 3)
        return std::nullopt;
    return static_cast<CaptureRecoveryContext::Phase>(rawValue);
}

std::uint32_t CaptureRecoveryContext::packed() const {
    // fromPacked refuses any word whose low byte is not this marker.
    std::uint32_t word = kContextMarker;
    word |= static_cast<std::uint32_t>(model) << 8;
    word |= static_cast<std::uint32_t>(mode) << 11;
    word |= static_cast<std::uint32_t>(style.greeting) << 13;
    word |= static_cast<std::uint32_t>(style.quotes) << 15;
    word |= static_cast<std::uint32_t>(style.alwaysLowercase) << 16;
    word |= static_cast<std::uint32_t>(style.customizationEnabled) << 17;
    // Model ordinal 1, mode 2, all style fields 0 and phase submissionStarted give 3 | 1<<8 |
    // 2<<11 | 1<<18 = 0x41103.
    word |= static_cast<std::uint32_t>(phase) << 18;
    return word;
}

std::optional<CaptureRecoveryContext> CaptureRecoveryContext::fromPacked(std::uint32_t word) {
    const std::uint32_t modelOrdinal = (word >> 8) & 0x7;
    const std::uint32_t greetingOrdinal = (word >> 13) & 0x3;
    // The model's 3 bits can hold 0-7 but only 0-4 pass, and the greeting's 2 bits can hold 3,
    // which is refused. Mode, quotes and phase are cast without a range check.
    if ((word & 0xff) != kContextMarker || (word >> 20) != 0 || modelOrdinal > 4 || greetingOrdinal == 3)
        return std::nullopt;
    CaptureRecoveryContext context;
    context.model = static_cast<TranscriptionModel>(modelOrdinal);
    context.mode = static_cast<TextProcessingMode>((word >> 11) & 0x3);
    context.style.greeting = static_cast<DictationGreetingSign>(greetingOrdinal);
    context.style.quotes = static_cast<DictationQuoteStyle>((word >> 15) & 0x1);
    context.style.alwaysLowercase = ((word >> 16) & 0x1) != 0;
    context.style.customizationEnabled = ((word >> 17) & 0x1) != 0;
    context.phase = static_cast<Phase>((word >> 18) & 0x3);
    return context;
}

} // namespace orvane
