#include "platform/linux/media/SoxrSampleRateConverter.h"

#include <soxr.h>

#include <cmath>
#include <string>

namespace orvane::platform::linux_host {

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

    // The whole input first, then an empty call per round to flush the filter's tail until nothing more comes.
    std::size_t inputDone = 0;
    std::size_t written = 0;
    std::size_t produced = 0;
    error = soxr_process(converter, input.data(), input.size(), &inputDone, output.data(), output.size(), &produced);
    written += produced;
    while (error == nullptr && written < output.size()) {
        produced = 0;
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
