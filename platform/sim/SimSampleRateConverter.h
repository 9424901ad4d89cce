#pragma once

#include "platform/audio/SampleRateConverter.h"

#include <cstddef>
#include <mutex>
#include <optional>

namespace orvane::platform::sim {

// A deterministic stand-in: linear interpolation to round(count × out / in) frames (cut to the output's size). A test
// can make the next conversions fail and count how often a converter was asked for.
class SimSampleRateConverter final : public SampleRateConverter {
public:
    std::size_t convert(std::span<const float> input, double inputRate, double outputRate,
                        std::span<float> output) override;

    // The next call throws this error instead of converting.
    void failNext(SampleRateConverterErrorCode code, std::string message);
    std::size_t conversionCount() const;

private:
    struct Failure {
        SampleRateConverterErrorCode code;
        std::string message;
    };

    mutable std::mutex mutex_;
    std::optional<Failure> nextFailure_;
    std::size_t conversions_ = 0;
};

} // namespace orvane::platform::sim
