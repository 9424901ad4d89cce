#pragma once

// Audio the encoding benchmarks share: a float WAV of exactly the samples our encoders receive (for the command-line
// encoders they are compared with), a recording of real speech, and ffmpeg's own time for the AAC in M4A we write.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::bench {

// A 32-bit float mono WAV of the samples at `rate`.
std::filesystem::path writeFloatWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate);

// Real speech: espeak-ng reads a dictation-like text, the recording is resampled to `rate` (as a microphone at that
// rate delivers it) and repeated or cut to `seconds`. An error when espeak-ng is not installed or fails.
[[nodiscard]] std::expected<std::vector<float>, std::string> spokenRecording(double seconds, int rate);

// ffmpeg encoding the WAV at `input` the way our AAC in M4A encoder does (soxr resampling to 16 kHz, AAC-LC at
// 32 kbit/s, mono, M4A): the seconds its own -benchmark reports for the transcoding (process start and opening the
// input excluded), or an error.
[[nodiscard]] std::expected<double, std::string> ffmpegAacM4aSeconds(const std::filesystem::path& input,
                                                                     const std::filesystem::path& output);

} // namespace orvane::bench
