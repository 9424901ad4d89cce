// Encoding a dictation for upload: 60 s of speech-like audio at 44.1 and 48 kHz through the resampler, the Opus in
// Ogg encoder (side by side with opusenc from opus-tools at the same settings), the AAC in M4A encoder, the PCM16
// WAV writer and the speech evidence.
//
// Targets: Opus/Ogg at most opusenc's time for the same input ("vs_opusenc" beside "target_vs_opusenc"), and its file
// at most 1.05x the size of opusenc's ("size_vs_opusenc" beside "target_size_vs_opusenc"); resampling 60 s at more
// than 200x real time.
// Counters: "x_realtime" is seconds of audio per second of work; "vs_opusenc" is our time over opusenc's.

#include "bench/BenchAudioFiles.h"
#include "orvane/capture/AACm4aEncoder.h"
#include "orvane/capture/AudioResampler.h"
#include "orvane/capture/OpusOggEncoder.h"
#include "orvane/capture/SpeechEvidenceV1.h"
#include "orvane/transcription/PCM16WaveEncoder.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/linux/media/SoxrSampleRateConverter.h"
#include "tests/support/TemporaryDirectory.h"
#include "tools/audio-encode/SpeechLikeSignal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The length of every generated signal; reportRealTime uses it as the audio covered per iteration.
constexpr double kSeconds = 60.0;

using Clock = std::chrono::steady_clock;

// Each rate's signal is generated on first use and then reused by every benchmark and iteration.
// References stay valid because std::map never moves its elements.
const std::vector<float>& speech(int rate) {
    static std::map<int, std::vector<float>> cache;
    auto& samples = cache[rate];
    if (samples.empty()) {
        samples = orvane::tools::SpeechLikeSignal::generate(kSeconds, rate);
    }
    return samples;
}

// kIsRate divides the audio seconds by the measured time. For example, 10 iterations of 60 s in
// 0.5 s report 1200 times real time.
void reportRealTime(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The Linux implementations the encoders are built on; each benchmark makes its own set.
struct Ports {
    orvane::platform::linux_host::SoxrSampleRateConverter converter;
    orvane::platform::linux_host::LinuxCrypto crypto;
    orvane::platform::linux_host::LinuxFileSystem fileSystem;
    orvane::platform::linux_host::LibavAacFileWriter aacWriter;
    orvane::platform::linux_host::LinuxLog log{orvane::platform::LogLevel::error};
};

// A 32-bit float WAV of the samples, the same values our encoder receives, in `directory`.
std::filesystem::path speechWav(const std::filesystem::path& directory, const std::vector<float>& samples, int rate) {
    // The rate is in the file name, so the 44.1 and 48 kHz runs never share an input file.
    return orvane::bench::writeFloatWav(directory / ("speech-" + std::to_string(rate) + ".wav"), samples, rate);
}

// Runs opusenc with the encoder's settings (32 kbit/s hard CBR, complexity 5, 20 ms frames, speech); the wall time.
std::optional<double> runOpusenc(const std::filesystem::path& input, const std::filesystem::path& output) {
    // argv points into these strings, so `args` must outlive the spawn.
    std::vector<std::string> args{"opusenc", "--quiet",     "--bitrate", "32",       "--hard-cbr",   "--comp",
                                  "5",       "--framesize", "20",        "--speech", input.string(), output.string()};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // The clock starts before the spawn, so opusenc's time includes starting its process.
    const auto start = Clock::now();
    pid_t child = -1;
    // posix_spawnp searches PATH; a spawn failure or a non-zero exit returns nullopt, which
    // callers report as opusenc missing or failed.
    if (posix_spawnp(&child, "opusenc", nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Resample(benchmark::State& state) {
    Ports ports;
    const orvane::AudioResampler resampler(ports.converter);
    const auto from = static_cast<int>(state.range(0));
    // The target rate is passed as a double, while the source rate stays an int.
    const auto to = static_cast<double>(state.range(1));
    const auto& samples = speech(from);
    for (auto _ : state) {
        benchmark::DoNotOptimize(resampler.resample(samples, from, to));
    }
    reportRealTime(state);
}
BENCHMARK(BM_Resample)->Args({44100, 48000})->Args({44100, 16000})->Args({48000, 16000})->Unit(benchmark::kMillisecond);

void BM_OpusOggEncode(benchmark::State& state) {
    Ports ports;
    const auto rate = static_cast<int>(state.range(0));
    const auto& samples = speech(rate);
    for (auto _ : state) {
        // A new encoder in each iteration, so its construction counts in the time as well.
        orvane::OpusOggEncoder encoder(ports.crypto, orvane::AudioResampler(ports.converter));
        benchmark::DoNotOptimize(encoder.encode(samples, rate));
    }
    reportRealTime(state);
}
BENCHMARK(BM_OpusOggEncode)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

void BM_Opusenc(benchmark::State& state) {
    const auto rate = static_cast<int>(state.range(0));
    const orvane::testsupport::TemporaryDirectory directory;
    const auto input = speechWav(directory.path(), speech(rate), rate);
    // Every iteration overwrites the same output file; the directory is removed when the benchmark
    // ends.
    const auto output = input.string() + ".opus";
    for (auto _ : state) {
        const auto seconds = runOpusenc(input, output);
        if (!seconds) {
            state.SkipWithError("opusenc is not installed or failed");
            break;
        }
        // With UseManualTime, the reported time is opusenc's wall time, process start included.
        state.SetIterationTime(*seconds);
    }
    reportRealTime(state);
}
BENCHMARK(BM_Opusenc)->Arg(44100)->Arg(48000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both encoders on the same input in every iteration, alternating, so that machine load hits both alike.
void BM_OpusOggVersusOpusenc(benchmark::State& state) {
    Ports ports;
    const auto rate = static_cast<int>(state.range(0));
    const auto& samples = speech(rate);
    const orvane::testsupport::TemporaryDirectory directory;
    const auto input = speechWav(directory.path(), samples, rate);
    const auto output = input.string() + ".opus";
    double ours = 0;
    double theirs = 0;
    std::size_t ourBytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Our timing also includes building the encoder, in line with opusenc's process start.
        orvane::OpusOggEncoder encoder(ports.crypto, orvane::AudioResampler(ports.converter));
        const auto file = encoder.encode(samples, rate);
        benchmark::DoNotOptimize(file.data());
        ourBytes = file.size();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto reference = runOpusenc(input, output);
        if (!reference) {
            state.SkipWithError("opusenc is not installed or failed");
            break;
        }
        ours += seconds;
        theirs += *reference;
        // Only our time is reported per iteration; opusenc's time is summed apart for the ratio.
        state.SetIterationTime(seconds);
    }
    // theirs stays 0 when the first opusenc run failed, so no ratio is computed from nothing. For
    // example, ours 1.2 s and theirs 1.5 s over 10 iterations give ours_ms 120, opusenc_ms 150 and
    // vs_opusenc 0.8.
    if (theirs > 0) {
        const double n = static_cast<double>(state.iterations());
        state.counters["ours_ms"] = ours / n * 1000;
        state.counters["opusenc_ms"] = theirs / n * 1000;
        state.counters["vs_opusenc"] = ours / theirs;
        state.counters["target_vs_opusenc"] = 1.0;
        std::error_code error;
        // Compares the sizes of the last iteration's two files; the error-code overload returns an
        // error instead of throwing when the file is missing.
        const auto theirBytes = std::filesystem::file_size(output, error);
        if (!error && theirBytes > 0) {
            state.counters["size_vs_opusenc"] = static_cast<double>(ourBytes) / static_cast<double>(theirBytes);
            state.counters["target_size_vs_opusenc"] = 1.05;
        }
    }
}
BENCHMARK(BM_OpusOggVersusOpusenc)->Arg(44100)->Arg(48000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AacM4aEncode(benchmark::State& state) {
    Ports ports;
    const auto rate = static_cast<int>(state.range(0));
    const auto& samples = speech(rate);
    // Unlike the Opus encoder, this one is built once outside the loop and reused.
    const orvane::AACm4aEncoder encoder(orvane::AudioResampler(ports.converter), ports.aacWriter, ports.fileSystem,
                                        ports.crypto,
                                        orvane::platform::Logger(ports.log, "com.varnel.dictation", "audio"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder.encode(samples, rate));
    }
    reportRealTime(state);
}
BENCHMARK(BM_AacM4aEncode)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

void BM_PCM16Wav(benchmark::State& state) {
    const auto rate = static_cast<int>(state.range(0));
    const auto& samples = speech(rate);
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::encodePCM16WAV(samples, rate));
    }
    reportRealTime(state);
}
BENCHMARK(BM_PCM16Wav)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

void BM_SpeechEvidence(benchmark::State& state) {
    const auto rate = static_cast<int>(state.range(0));
    const auto& samples = speech(rate);
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::SpeechEvidenceV1::compute(samples, 300, rate));
    }
    reportRealTime(state);
}
BENCHMARK(BM_SpeechEvidence)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

} // namespace
