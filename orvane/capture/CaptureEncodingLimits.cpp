/*
 * Checks a capture against the encoder's limits and returns the first reason found as a sentence.
 * The checks run in a fixed order: the rate, then the sample count, then the duration, then each
 * sample in turn.
 */
#include "orvane/capture/CaptureEncodingLimits.h"

#include <cmath>
#include <cstdio>

namespace orvane {
namespace {

std::string formatNumber(const char* format, double value) {
    char text[64];
    // snprintf writes at most 63 characters plus the terminator, truncating longer output.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::optional<std::string> CaptureEncodingLimits::refusal(std::span<const float> samples, double sampleRate) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0) {
        return "the sample rate " + formatNumber("%g", sampleRate) + " Hz is not usable";
    }
    // The count is checked before the duration and the per-sample scan, so an oversized buffer is
    // refused without reading its samples.
    if (samples.size() > kMaximumSamples) {
        return "the capture has " + std::to_string(samples.size()) + " samples, more than the " +
               std::to_string(kMaximumSamples) + " a recording can hold";
    }
    const double seconds = static_cast<double>(samples.size()) / sampleRate;
    // 48000 Hz with 33,554,432 samples passes the count limit but lasts 699.1 s, which is over 660
    // s.
    if (seconds > kMaximumDurationSeconds) {
        return "the capture lasts " + formatNumber("%.1f", seconds) + " s, longer than the " +
               formatNumber("%.0f", kMaximumDurationSeconds) + " s a recording can last";
    }
    // The scan stops at the first sample that is NaN or infinite, and the message gives its index.
    for (std::size_t index = 0; index < samples.size(); ++index) {
        if (!std::isfinite(samples[index])) {
            return "sample " + std::to_string(index) + " is not a finite number";
        }
    }
    return std::nullopt;
}

} // namespace orvane
