/*
 * Wraps one libsoxr converter for a stream of interleaved float audio. make checks the rates and
 * channel count and creates the converter, process takes the input piece by piece, drain pulls out
 * the filter's tail once the input is over, and the destructor deletes the converter. The spans
 * count samples while soxr counts frames, so each call divides the span sizes by the channel
 * count.
 */
#include "platform/linux/media/SoxrStreamResampler.h"

#include <soxr.h>

#include <cmath>

namespace orvane::platform::linux_host {

std::expected<std::unique_ptr<SoxrStreamResampler>, std::string>
SoxrStreamResampler::make(double inputRate, double outputRate, unsigned channels) {
    // process and drain divide by channels_, so a zero channel count is refused here, before soxr
    // sees it.
    if (!std::isfinite(inputRate) || !std::isfinite(outputRate) || inputRate <= 0 || outputRate <= 0 || channels == 0)
        return std::unexpected("sample rates must be finite and positive, with at least one channel");
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t converter = soxr_create(inputRate, outputRate, channels, &error, &io, &quality, &runtime);
    if (converter == nullptr || error != nullptr) {
        soxr_delete(converter);
        return std::unexpected(std::string("soxr: ") + (error != nullptr ? error : "no converter"));
    }
    return std::unique_ptr<SoxrStreamResampler>(new SoxrStreamResampler(converter, channels));
}

SoxrStreamResampler::~SoxrStreamResampler() {
    soxr_delete(converter_);
}

std::expected<SoxrStreamResampler::Progress, std::string> SoxrStreamResampler::process(std::span<const float> input,
                                                                                       std::span<float> output) {
    Progress progress;
    // An empty input would tell soxr that the input is over: nothing to do until some arrives.
    if (input.size() < channels_)
        return progress;
    // Samples at the end that do not make a whole frame are left out of the count and never
    // consumed; the caller learns this from consumedFrames and keeps them for the next call.
    const soxr_error_t error =
        soxr_process(converter_, input.data(), input.size() / channels_, &progress.consumedFrames, output.data(),
                     output.size() / channels_, &progress.producedFrames);
    if (error != nullptr)
        return std::unexpected(std::string("soxr: ") + error);
    return progress;
}

std::expected<std::size_t, std::string> SoxrStreamResampler::drain(std::span<float> output) {
    std::size_t produced = 0;
    const soxr_error_t error =
        soxr_process(converter_, nullptr, 0, nullptr, output.data(), output.size() / channels_, &produced);
    if (error != nullptr)
        return std::unexpected(std::string("soxr: ") + error);
    return produced;
}

} // namespace orvane::platform::linux_host
