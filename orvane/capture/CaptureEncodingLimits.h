#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace orvane {

// What an encoder accepts as a capture. The capture ring never holds more than 660 s nor more than 2^25 samples, so
// anything beyond that did not come from a recording and is refused instead of being encoded for minutes.
struct CaptureEncodingLimits {
    static constexpr std::size_t kMaximumSamples = std::size_t{1} << 25;
    static constexpr double kMaximumDurationSeconds = 660.0;

    // Why these samples at this rate cannot be encoded (a sentence for the error), or none when they can: the rate
    // must be finite and positive, the capture within both limits, and every sample a finite number.
    static std::optional<std::string> refusal(std::span<const float> samples, double sampleRate);
};

} // namespace orvane
