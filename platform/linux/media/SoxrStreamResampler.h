#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>

struct soxr;

namespace orvane::platform::linux_host {

// A running sample-rate conversion of interleaved 32-bit float audio with libsoxr at its high-quality setting: the
// input arrives in pieces, and the filter's tail comes out once the input is over. One thread at a time.
class SoxrStreamResampler {
public:
    struct Progress {
        std::size_t consumedFrames = 0;
        std::size_t producedFrames = 0;
    };

    [[nodiscard]] static std::expected<std::unique_ptr<SoxrStreamResampler>, std::string>
    make(double inputRate, double outputRate, unsigned channels);
    ~SoxrStreamResampler();
    SoxrStreamResampler(const SoxrStreamResampler&) = delete;
    SoxrStreamResampler& operator=(const SoxrStreamResampler&) = delete;

    // Converts what fits: the frames taken from `input` and written to `output` (both interleaved).
    [[nodiscard]] std::expected<Progress, std::string> process(std::span<const float> input, std::span<float> output);
    // After the last input: the filter's remaining frames, as many as fit; 0 once none are left.
    [[nodiscard]] std::expected<std::size_t, std::string> drain(std::span<float> output);

private:
    SoxrStreamResampler(soxr* converter, unsigned channels) : converter_(converter), channels_(channels) {}

    soxr* converter_;
    unsigned channels_;
};

} // namespace orvane::platform::linux_host
