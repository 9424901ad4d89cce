#pragma once

#include "platform/audio/AacFileWriter.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane::platform::sim {

// A stand-in writer: puts a short, recognisable file ("SIMAAC", then the sample count as 8 little-endian bytes, then
// the rate, channel count and bit rate as 4 each) into the descriptor and remembers every call. A test can make the
// next call fail at the start (nothing written) or in the middle (half a file written).
class SimAacFileWriter final : public AacFileWriter {
public:
    struct Call {
        std::filesystem::path path; // where the descriptor pointed at the time of the call
        std::size_t sampleCount = 0;
        AacFileSettings settings;
    };

    void writeFile(int descriptor, std::span<const float> samples, const AacFileSettings& settings) override;

    void prepare() override;

    void failNext(AacFileWriterErrorCode code, std::string message);
    std::vector<Call> calls() const;
    int preparations() const;

private:
    struct Failure {
        AacFileWriterErrorCode code;
        std::string message;
    };

    mutable std::mutex mutex_;
    std::optional<Failure> nextFailure_;
    std::vector<Call> calls_;
    int preparations_ = 0;
};

} // namespace orvane::platform::sim
