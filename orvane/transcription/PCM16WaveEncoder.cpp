#include "orvane/transcription/PCM16WaveEncoder.h"

#include "orvane/capture/LittleEndian.h"

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

constexpr double kMaximumRoundedRate = 0x7FFF'FFFF; // the byte rate, twice the sample rate, is a 32-bit field

void appendTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

std::int16_t toPCM16(float sample) {
    // In 32-bit float throughout, halves away from zero; a NaN fails the first test and ends at full scale.
    const float value = sample < 1.0f ? std::round(std::max(sample, -1.0f) * 32767.0f) : 32767.0f;
    return static_cast<std::int16_t>(value);
}

} // namespace

std::string PCM16WaveEncoderError::describe(PCM16WaveEncoderErrorCode code) {
    switch (code) {
    case PCM16WaveEncoderErrorCode::invalidSampleRate:
        return "Unable to encode the captured audio because the sample rate is invalid.";
    case PCM16WaveEncoderErrorCode::recordingTooLong:
        return "Unable to encode the captured audio because the recording is too long.";
    }
    return "Unable to encode the captured audio.";
}

std::vector<std::uint8_t> encodePCM16WAV(std::span<const float> samples, double sampleRate) {
    if (!std::isfinite(sampleRate)) {
        throw PCM16WaveEncoderError::invalidSampleRate();
    }
    const double rounded = std::round(sampleRate);
    if (rounded < 1 || rounded > kMaximumRoundedRate) {
        throw PCM16WaveEncoderError::invalidSampleRate();
    }
    if (samples.size() > kPCM16WaveMaximumSamples) {
        throw PCM16WaveEncoderError::recordingTooLong();
    }
    const auto rate = static_cast<std::uint32_t>(rounded);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);

    std::vector<std::uint8_t> out;
    out.reserve(kPCM16WaveHeaderBytes + dataBytes);
    appendTag(out, "RIFF");
    appendLittleEndian(out, dataBytes + 36, 4);
    appendTag(out, "WAVE");
    appendTag(out, "fmt ");
    appendLittleEndian(out, 16, 4); // format chunk size
    appendLittleEndian(out, 1, 2);  // integer PCM
    appendLittleEndian(out, 1, 2);  // channels
    appendLittleEndian(out, rate, 4);
    appendLittleEndian(out, rate * 2, 4); // bytes per second
    appendLittleEndian(out, 2, 2);        // bytes per frame
    appendLittleEndian(out, 16, 2);       // bits per sample
    appendTag(out, "data");
    appendLittleEndian(out, dataBytes, 4);
    for (float sample : samples) {
        appendLittleEndian(out, static_cast<std::uint16_t>(toPCM16(sample)), 2);
    }
    return out;
}

} // namespace orvane
