/*
 * Gives the benchmarks their audio helpers. One writes samples as a mono 32-bit float WAV. Another
 * makes a spoken recording of a fixed text at any length and rate by running espeak-ng, reading
 * its WAV, resampling it and repeating it. A third times an ffmpeg AAC-in-M4A encode by the figure
 * ffmpeg reports itself. The child programs get a copy of this process's environment.
 */
#include "bench/BenchAudioFiles.h"

#include "orvane/capture/AudioResampler.h"
#include "platform/linux/media/SoxrSampleRateConverter.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TemporaryDirectory.h"
#include "tools/audio-encode/WavFileReader.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::bench {
namespace {

// What a dictation sounds like: a few sentences of office speech, about 35 s at the speaking rate below.
constexpr const char* kDictationText =
    "Good morning. I wanted to follow up on the meeting we had yesterday about the new release schedule. "
    "We agreed to move the launch to the second week of March, so please update the project plan and let the "
    "design team know by Thursday. Also, the quarterly report still needs the numbers from the sales department, "
    "and I would like to review the draft before it goes out. Finally, remind everyone that the office will be "
    "closed on Monday for maintenance, and that the new parking permits are available at the front desk.";

// A copy of this process's environment, one "NAME=value" string per entry, so the child programs
// see the same PATH and settings.
std::vector<std::string> currentEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

} // namespace

// Writes a 44-byte header and then the raw floats, all in host byte order. For example, 60 s at 48
// kHz is 2,880,000 samples, 11,520,000 data bytes and a RIFF size of 11,520,036.
std::filesystem::path writeFloatWav(const std::filesystem::path& path, const std::vector<float>& samples, int rate) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    // Format 3 with one channel; the byte rate is the rate times 4 (192,000 at 48 kHz), with
    // 4-byte blocks of 32 bits.
    u16(3); // IEEE float
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 4);
    u16(4);
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return path;
}

std::expected<std::vector<float>, std::string> spokenRecording(double seconds, int rate) {
    const auto espeak = testsupport::findProgram("espeak-ng");
    if (!espeak) {
        return std::unexpected("espeak-ng is not installed (scripts/setup installs it)");
    }
    const testsupport::TemporaryDirectory scratch;
    const auto wav = scratch.path() / "speech.wav";
    // -s 165 is espeak-ng's speaking rate in words per minute, which gives the text its length of
    // about 35 s.
    if (auto spoken = testsupport::runProgram(*espeak, {"-v", "en-us", "-s", "165", "-w", wav.string(), kDictationText},
                                              currentEnvironment(), scratch.path());
        !spoken) {
        return std::unexpected(spoken.error());
    }
    auto recording = tools::readWavFile(wav);
    if (!recording) {
        return std::unexpected(recording.error());
    }
    if (recording->samples.empty()) {
        return std::unexpected("espeak-ng wrote no samples");
    }
    platform::linux_host::SoxrSampleRateConverter converter;
    // The speech is converted from espeak-ng's own rate to the requested one.
    const auto resampled = AudioResampler(converter).resample(recording->samples, recording->sampleRate, rate);
    std::vector<float> samples;
    // The sample count is truncated; for example, 60 s at 16,000 Hz gives 960,000.
    const auto count = static_cast<std::size_t>(seconds * rate);
    samples.reserve(count);
    // Copies of the speech are laid end to end, and the last copy is cut short. For 60 s of a 35 s
    // recording, that is one whole copy and then 25 s of the next.
    while (samples.size() < count) {
        const auto take = std::min(resampled.size(), count - samples.size());
        samples.insert(samples.end(), resampled.begin(), resampled.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return samples;
}

std::expected<double, std::string> ffmpegAacM4aSeconds(const std::filesystem::path& input,
                                                       const std::filesystem::path& output) {
    const auto ffmpeg = testsupport::findProgram("ffmpeg");
    if (!ffmpeg) {
        return std::unexpected("ffmpeg is not installed (scripts/setup installs it)");
    }
    const auto errors = output.string() + ".log";
    // stdin comes from /dev/null and stderr goes to the log file. -benchmark makes ffmpeg print
    // its timing line there, which is parsed below.
    auto pid = testsupport::spawnProgram(*ffmpeg,
                                         {"-nostdin",
                                          "-hide_banner",
                                          "-nostats",
                                          "-benchmark",
                                          "-y",
                                          "-i",
                                          input.string(),
                                          "-af",
                                          "aresample=resampler=soxr",
                                          "-ar",
                                          "16000",
                                          "-ac",
                                          "1",
                                          "-c:a",
                                          "aac",
                                          "-profile:a",
                                          "aac_low",
                                          "-b:a",
                                          "32k",
                                          output.string()},
                                         currentEnvironment(), "/dev/null", errors);
    if (!pid) {
        return std::unexpected(pid.error());
    }
    int status = 0;
    // Retries waitpid when a signal interrupts it, so the status always belongs to the exited
    // child.
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string log = testsupport::readWholeFile(errors);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected("ffmpeg failed: " + log);
    }
    // "bench: utime=0.512s stime=0.004s rtime=0.523s"
    const auto at = log.find("rtime=");
    // Takes the number after "rtime=" (6 characters): from_chars stops at the trailing 's', so
    // "rtime=0.523s" gives 0.523, ffmpeg's own figure and not a time taken here.
    double seconds = 0;
    if (at == std::string::npos ||
        std::from_chars(log.data() + at + 6, log.data() + log.size(), seconds).ec != std::errc()) {
        return std::unexpected("ffmpeg printed no benchmark line: " + log);
    }
    return seconds;
}

} // namespace orvane::bench
