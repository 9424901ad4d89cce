#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvane::platform::sim {

// What a simulated input device hears. Deterministic: frame n of a channel is always the same sample, whoever asks
// and in whatever slices.
class SimMicrophoneSource {
public:
    // Far more than minutes of speech in any format the reader takes; a file beyond it is refused before it is read.
    static constexpr std::uintmax_t kLargestWavFileBytes = 64 * 1024 * 1024;

    // Digital silence.
    static SimMicrophoneSource silence();
    // A sine of `frequencyHz` and peak `amplitude`, the same on every channel, at the device's rate.
    static SimMicrophoneSource sine(double frequencyHz, float amplitude);
    // A recording, one vector per channel (all the same length), played frame for frame at the device's rate and
    // followed by silence (or from the start again, with `loop`). A device with more channels than the recording
    // hears its channels again in turn.
    static SimMicrophoneSource recording(std::vector<std::vector<float>> channels, bool loop = false);
    // A RIFF WAVE file of 16-bit or 24-bit integer or 32-bit float samples, played as a recording. Fails with a
    // readable reason for a file that is missing, not a regular file (a folder, a device, a pipe: none of them ends or
    // holds a recording), larger than `kLargestWavFileBytes`, or not such a file.
    [[nodiscard]] static std::expected<SimMicrophoneSource, std::string> wavFile(const std::filesystem::path& path,
                                                                                 bool loop = false);

    // Writes frames [firstFrame, firstFrame + out.size()) of `channel` as heard by a device at `sampleRate`.
    void fill(std::uint64_t firstFrame, double sampleRate, std::uint32_t channel, std::span<float> out) const;

    // For a WAV file: the rate and channel count it was recorded with (0 for generated sources).
    double recordedSampleRate() const { return recordedRate_; }
    std::uint32_t recordedChannelCount() const;

private:
    enum class Kind { silence, sine, recording };
    Kind kind_ = Kind::silence;
    double frequency_ = 0;
    float amplitude_ = 0;
    std::shared_ptr<const std::vector<std::vector<float>>> channels_;
    bool loop_ = false;
    double recordedRate_ = 0;
};

} // namespace orvane::platform::sim
