#pragma once

// Audio files for the tests of playback: a signal whose every moment differs from every other (so that a recording
// lines up with it in one place only), written as WAVE by the test and encoded by ffmpeg, a peer we did not write.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testsupport {

// A sine sweeping linearly from `fromHz` to `toHz` over `seconds`, mono, at a constant `amplitude`.
std::vector<float> linearChirp(double rate, double seconds, double fromHz, double toHz, float amplitude);

// Writes mono samples as a 16-bit PCM WAVE file; throws when it cannot.
void writeWaveFile(const std::filesystem::path& path, const std::vector<float>& samples, int rate);

// Runs ffmpeg on `input` with the output options (codec, container flags) into `output`; why it failed otherwise.
[[nodiscard]] std::expected<void, std::string> encodeWithFfmpeg(const std::filesystem::path& input,
                                                                const std::filesystem::path& output,
                                                                const std::vector<std::string>& outputOptions);

} // namespace orvane::testsupport
