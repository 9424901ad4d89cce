/*
 * Generates a linear chirp as float samples and writes them as a mono 16-bit PCM WAVE file behind
 * a hand-built 44-byte header. It can then run the ffmpeg found on PATH to encode such a file into
 * another format. ffmpeg runs with the output's folder as its working directory.
 */
#include "tests/support/TestAudioFiles.h"

#include "tests/support/ChildProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace orvane::testsupport {

std::vector<float> linearChirp(double rate, double seconds, double fromHz, double toHz, float amplitude) {
    // The sample count is rounded to the nearest integer: 48000 Hz for 1.5 s gives 72000 samples.
    const auto count = static_cast<std::size_t>(std::llround(rate * seconds));
    std::vector<float> samples(count);
    // The phase is the integral of the frequency fromHz + sweep·t, which is fromHz·t + sweep·t²/2,
    // so the frequency reaches toHz at t = seconds. For example, 100 to 1100 Hz over 2 s gives a
    // sweep of 500 Hz per second.
    const double sweep = (toHz - fromHz) / seconds;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * (fromHz * t + sweep * t * t / 2)));
    }
    return samples;
}

void writeWaveFile(const std::filesystem::path& path, const std::vector<float>& samples, int rate) {
    std::ofstream out(path, std::ios::binary);
    const auto put = [&](auto value) { out.write(reinterpret_cast<const char*>(&value), sizeof value); };
    // Each sample takes two bytes. The RIFF size counts everything after its own 8 bytes: 36
    // header bytes plus the data.
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put(std::uint32_t{36 + bytes});
    out.write("WAVEfmt ", 8);
    put(std::uint32_t{16});
    put(std::uint16_t{1}); // PCM
    put(std::uint16_t{1}); // mono
    put(static_cast<std::uint32_t>(rate));
    // The byte rate is the rate times the 2-byte block align, so 44100 Hz gives 88200.
    put(static_cast<std::uint32_t>(rate * 2));
    put(std::uint16_t{2});
    put(std::uint16_t{16});
    out.write("data", 4);
    put(bytes);
    // Samples are clamped to [-1, 1] before scaling so none leaves the int16 range. For example,
    // 0.5 becomes 16383.5, which lround turns into 16384.
    for (float sample : samples)
        put(static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)));
    // The stream's state carries any failure from every write above, so one check covers them all.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::expected<void, std::string> encodeWithFfmpeg(const std::filesystem::path& input,
                                                  const std::filesystem::path& output,
                                                  const std::vector<std::string>& outputOptions) {
    const auto ffmpeg = findProgram("ffmpeg");
    if (!ffmpeg)
        return std::unexpected("no ffmpeg program on PATH (scripts/setup installs it)");
    // -nostdin keeps ffmpeg from reading standard input, -y overwrites an existing output, and
    // error-level logging limits its messages to failures.
    std::vector<std::string> arguments = {"-nostdin", "-loglevel", "error", "-y", "-i", input.string()};
    arguments.insert(arguments.end(), outputOptions.begin(), outputOptions.end());
    arguments.push_back(output.string());
    // The environment list passed holds only PATH and LC_ALL=C. PATH falls back to /usr/bin:/bin
    // when this process has none.
    const char* path = std::getenv("PATH");
    auto ran = runProgram(*ffmpeg, arguments, {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "LC_ALL=C"},
                          output.parent_path());
    if (!ran)
        return std::unexpected(ran.error());
    return {};
}

} // namespace orvane::testsupport
