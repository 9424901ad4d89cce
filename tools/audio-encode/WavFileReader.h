#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::tools {

// A WAV file brought to what the capture hands the encoders: mono 32-bit float samples at the file's rate.
struct WavAudio {
    std::vector<float> samples;
    double sampleRate = 0;
    int channelCount = 0;   // in the file; the samples are their average
    bool truncated = false; // the data chunk claims more bytes than the file holds
};

// Reads integer PCM (8, 16, 24 or 32 bits) and IEEE float (32 or 64 bits) WAV files, plain or extensible, with any
// channel count. Anything else, a truncated file or one above `maxBytes` gets a sentence saying why.
[[nodiscard]] std::expected<WavAudio, std::string> readWavFile(const std::filesystem::path& path,
                                                               std::uintmax_t maxBytes = std::uintmax_t{1} << 31);

} // namespace orvane::tools
