#pragma once

#include "concurrency/Error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvane {

enum class PCM16WaveEncoderErrorCode {
    invalidSampleRate,
    // The data would not fit the header's 32-bit sizes. Real captures stay far below this.
    recordingTooLong,
};

class PCM16WaveEncoderError : public CodedError<PCM16WaveEncoderErrorCode> {
public:
    explicit PCM16WaveEncoderError(PCM16WaveEncoderErrorCode code) : CodedError(code, describe(code)) {}
    static PCM16WaveEncoderError invalidSampleRate() {
        return PCM16WaveEncoderError(PCM16WaveEncoderErrorCode::invalidSampleRate);
    }
    static PCM16WaveEncoderError recordingTooLong() {
        return PCM16WaveEncoderError(PCM16WaveEncoderErrorCode::recordingTooLong);
    }

    friend bool operator==(const PCM16WaveEncoderError& a, const PCM16WaveEncoderError& b) {
        return a.code() == b.code();
    }

    static std::string describe(PCM16WaveEncoderErrorCode code);
};

// The canonical 44-byte header of a mono 16-bit PCM WAV file, little-endian.
inline constexpr std::size_t kPCM16WaveHeaderBytes = 44;
// The largest sample count whose data size (plus the 36 header bytes it is counted with) fits 32 bits.
inline constexpr std::size_t kPCM16WaveMaximumSamples = (0xFFFF'FFFFu - 36u) / 2u;

// A complete WAV file in memory: mono, 16-bit signed PCM at the capture's rate rounded to whole hertz. Samples are
// scaled by 32767 (so -1.0 gives -32767), clamped to [-1, 1], and anything at or above 1.0 or not a number gives 32767.
// Throws PCM16WaveEncoderError: invalidSampleRate for a rate that rounds below 1 Hz, is not finite, or whose byte rate
// does not fit 32 bits; recordingTooLong when the data would not.
std::vector<std::uint8_t> encodePCM16WAV(std::span<const float> samples, double sampleRate);

} // namespace orvane
