#include "platform/linux/media/SoxrSampleRateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace orvane::platform::linux_host {
namespace {

constexpr std::size_t kInputBlockFrames = 8192;

} // namespace

std::size_t SoxrSampleRateConverter::convert(std::span<const float> input, double inputRate, double outputRate,
                                             std::span<float> output) {
    if (!std::isfinite(inputRate) || !std::isfinite(outputRate) || inputRate <= 0 || outputRate <= 0) {
        throw SampleRateConverterError(SampleRateConverterErrorCode::unavailable,
                                       "sample rates must be finite and positive");
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);

    soxr_error_t error = nullptr;
    soxr_t converter = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
    if (converter == nullptr || error != nullptr) {
        soxr_delete(converter);
        throw SampleRateConverterError(SampleRateConverterErrorCode::unavailable,
                                       std::string("soxr: ") + (error != nullptr ? error : "no converter"));
    }

    // The input in blocks, then an empty call per round to flush the filter's tail until nothing more comes. soxr's
    // output does not depend on how its input is cut; blocks that stay in the cache make it several times faster than
    // one call with the whole capture, which soxr would first copy into a buffer of its own.
    std::size_t inputDone = 0;
    std::size_t written = 0;
    while (error == nullptr && inputDone < input.size()) {
        const std::size_t block = std::min(kInputBlockFrames, input.size() - inputDone);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        error = soxr_process(converter, input.data() + inputDone, block, &consumed, output.data() + written,
                             output.size() - written, &produced);
        inputDone += consumed;
        written += produced;
        if (consumed == 0 && produced == 0) {
            break; // the output is full
        }
    }
    while (error == nullptr && written < output.size()) {
        std::size_t produced = 0;
        error =
            soxr_process(converter, nullptr, 0, nullptr, output.data() + written, output.size() - written, &produced);
        if (produced == 0) {
            break;
        }
        written += produced;
    }
    soxr_delete(converter);

    if (error != nullptr) {
        throw SampleRateConverterError(SampleRateConverterErrorCode::conversionFailed, std::string("soxr: ") + error);
    }
    if (inputDone != input.size()) {
        throw SampleRateConverterError(SampleRateConverterErrorCode::conversionFailed,
                                       "soxr consumed " + std::to_string(inputDone) + " of " +
                                           std::to_string(input.size()) + " input frames");
    }
    return written;
}

} // namespace orvane::platform::linux_host
