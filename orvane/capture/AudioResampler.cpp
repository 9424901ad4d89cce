/*
 * Converts a whole buffer between rates through the platform converter. It checks the inputs,
 * sizes one output buffer with a margin, and turns converter and allocation failures into
 * AudioResamplerError.
 */
#include "orvane/capture/AudioResampler.h"

#include <cmath>
#include <new>
#include <stdexcept>

namespace orvane {
namespace {

bool isUsableRate(double rate) {
    return std::isfinite(rate) && rate > 0;
}

void requireFiniteSamples(std::span<const float> samples) {
    for (std::size_t index = 0; index < samples.size(); ++index) {
        if (!std::isfinite(samples[index])) {
            throw AudioResamplerError::conversionFailed("sample " + std::to_string(index) + " is not a finite number");
        }
    }
}

} // namespace

std::vector<float> AudioResampler::resample(std::span<const float> samples, double from, double to) const {
    // Empty input returns empty before the rates are checked, so it never throws.
    if (samples.empty()) {
        return {};
    }
    if (!isUsableRate(from) || !isUsableRate(to)) {
        throw AudioResamplerError::converterUnavailable();
    }
    // This pass-through comes before the finite-sample check, so matching rates return the samples
    // unchanged whatever they hold.
    if (std::abs(from - to) < kSameRateTolerance) {
        return {samples.begin(), samples.end()};
    }
    if (samples.size() > kMaximumFrames) {
        throw AudioResamplerError::bufferAllocationFailed();
    }
    // In double so that an extreme ratio cannot overflow before it is compared.
    const double capacity = std::ceil(to * static_cast<double>(samples.size()) / from) + kOutputMarginFrames;
    if (!(capacity <= static_cast<double>(kMaximumFrames))) {
        throw AudioResamplerError::bufferAllocationFailed();
    }
    requireFiniteSamples(samples);

    std::vector<float> output;
    try {
        output.resize(static_cast<std::size_t>(capacity));
    } catch (const std::bad_alloc&) {
        throw AudioResamplerError::bufferAllocationFailed();
    } catch (const std::length_error&) {
        throw AudioResamplerError::bufferAllocationFailed();
    }

    std::size_t written = 0;
    try {
        written = converter_->convert(samples, from, to, output);
    } catch (const platform::SampleRateConverterError& error) {
        // Only the converter's unavailable code keeps its meaning. Every other converter failure
        // becomes conversionFailed with the converter's message, or a fixed text when that message
        // is empty.
        if (error.code() == platform::SampleRateConverterErrorCode::unavailable) {
            throw AudioResamplerError::converterUnavailable();
        }
        throw AudioResamplerError::conversionFailed(error.message().empty() ? "unknown converter error"
                                                                            : error.message());
    }
    if (written > output.size()) {
        throw AudioResamplerError::conversionFailed("converter reported more frames than the buffer holds");
    }
    // The margin is trimmed away, leaving exactly the frames the converter wrote.
    output.resize(written);
    return output;
}

} // namespace orvane
