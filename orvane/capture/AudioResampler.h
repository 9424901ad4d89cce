#pragma once

#include "concurrency/Error.h"
#include "platform/audio/SampleRateConverter.h"

#include <span>
#include <string>
#include <vector>

namespace orvane {

enum class AudioResamplerErrorCode {
    conversionFailed,
    converterUnavailable,
    bufferAllocationFailed,
};

class AudioResamplerError : public CodedError<AudioResamplerErrorCode> {
public:
    static AudioResamplerError conversionFailed(const std::string& message) {
        return {AudioResamplerErrorCode::conversionFailed, "Audio resampling failed: " + message, message};
    }
    static AudioResamplerError converterUnavailable() {
        return {AudioResamplerErrorCode::converterUnavailable,
                "Unable to configure audio resampling for transcription.",
                {}};
    }
    static AudioResamplerError bufferAllocationFailed() {
        return {
            AudioResamplerErrorCode::bufferAllocationFailed, "Unable to allocate audio buffers for transcription.", {}};
    }

    // The converter's own words for conversionFailed; empty for the other cases.
    const std::string& detail() const noexcept { return detail_; }

private:
    AudioResamplerError(AudioResamplerErrorCode code, std::string description, std::string detail)
        : CodedError(code, std::move(description)), detail_(std::move(detail)) {}

    std::string detail_;
};

// Converts a whole mono capture from its device rate to the rate an encoder needs, in one conversion pass with the
// converter's tail flushed into the same output. Nothing is streamed; the converter sees the input exactly once.
class AudioResampler {
public:
    // Rates closer than this are the same rate: the samples pass through untouched.
    static constexpr double kSameRateTolerance = 0.5;
    // Room for the converter's flushed tail, so a single pass always fits.
    static constexpr std::size_t kOutputMarginFrames = 512;
    // Frame counts are 32-bit at the converter; larger inputs or outputs are refused rather than cut.
    static constexpr std::size_t kMaximumFrames = 4'294'967'295u;

    explicit AudioResampler(platform::SampleRateConverter& converter) : converter_(&converter) {}

    // Throws AudioResamplerError: converterUnavailable for a rate that is not finite and positive,
    // bufferAllocationFailed when the input or the output would not fit, conversionFailed for a non-finite sample or a
    // failing converter.
    std::vector<float> resample(std::span<const float> samples, double from, double to) const;

private:
    platform::SampleRateConverter* converter_;
};

} // namespace orvane
