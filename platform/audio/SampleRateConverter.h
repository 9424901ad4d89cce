#pragma once

#include "concurrency/Error.h"

#include <cstddef>
#include <span>
#include <string>

namespace orvane::platform {

enum class SampleRateConverterErrorCode {
    unavailable,      // no converter exists between the two rates (or they are not usable rates)
    conversionFailed, // the converter was built but the conversion itself failed
};

class SampleRateConverterError : public CodedError<SampleRateConverterErrorCode> {
public:
    using CodedError::CodedError;
};

// Converts a whole mono 32-bit float signal between two sample rates in a single pass: the converter sees all of the
// input, then the end of the stream, and flushes its tail. Safe to call from several threads at once; every call uses a
// converter of its own.
class SampleRateConverter {
public:
    virtual ~SampleRateConverter() = default;

    // Writes at most output.size() frames into `output` and returns how many it wrote. Both rates are finite and
    // positive (callers check). Throws SampleRateConverterError.
    virtual std::size_t convert(std::span<const float> input, double inputRate, double outputRate,
                                std::span<float> output) = 0;
};

} // namespace orvane::platform
