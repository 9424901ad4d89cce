#pragma once

#include "platform/audio/SampleRateConverter.h"

namespace orvane::platform::linux_host {

// libsoxr at its high-quality setting, one single-threaded one-shot conversion per call (the tail is flushed).
class SoxrSampleRateConverter final : public SampleRateConverter {
public:
    std::size_t convert(std::span<const float> input, double inputRate, double outputRate,
                        std::span<float> output) override;
};

} // namespace orvane::platform::linux_host
