/*
 * Resamples by linear interpolation between neighbouring input frames. The mutex guards only the
 * call counter and the one-shot scripted failure.
 */
#include "platform/sim/SimSampleRateConverter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvane::platform::sim {

std::size_t SimSampleRateConverter::convert(std::span<const float> input, double inputRate, double outputRate,
                                            std::span<float> output) {
    {
        std::lock_guard lock(mutex_);
        ++conversions_;
        if (nextFailure_) {
            // exchange empties the scripted failure, so only the next call throws; that call is
            // still counted.
            const Failure failure = std::exchange(nextFailure_, std::nullopt).value();
            throw SampleRateConverterError(failure.code, failure.message);
        }
    }
    // Written negated so that NaN rates, which compare false, are rejected too.
    if (!(inputRate > 0) || !(outputRate > 0) || !std::isfinite(inputRate) || !std::isfinite(outputRate)) {
        throw SampleRateConverterError(SampleRateConverterErrorCode::unavailable, "unusable sample rate");
    }
    const double ratio = outputRate / inputRate;
    // For example, 441 frames from 44100 Hz to 16000 Hz give a ratio of about 0.3628 and 160
    // output frames.
    const auto wanted = static_cast<std::size_t>(std::llround(static_cast<double>(input.size()) * ratio));
    const std::size_t count = std::min(wanted, output.size());
    for (std::size_t index = 0; index < count; ++index) {
        const double position = static_cast<double>(index) / ratio;
        // Clamping holds the last output frames on the final input frame instead of reading past
        // it. An empty input gives a wanted count of zero, so the loop never runs with it.
        const auto left = std::min(static_cast<std::size_t>(position), input.size() - 1);
        const std::size_t right = std::min(left + 1, input.size() - 1);
        const double fraction = position - static_cast<double>(left);
        output[index] = static_cast<float>(input[left] + (input[right] - input[left]) * std::min(fraction, 1.0));
    }
    return count;
}

void SimSampleRateConverter::failNext(SampleRateConverterErrorCode code, std::string message) {
    std::lock_guard lock(mutex_);
    nextFailure_ = Failure{code, std::move(message)};
}

std::size_t SimSampleRateConverter::conversionCount() const {
    std::lock_guard lock(mutex_);
    return conversions_;
}

} // namespace orvane::platform::sim
