// audio-encode: encodes a WAV recording into the three files a dictation upload can carry (Opus in Ogg, AAC in M4A,
// PCM16 WAV) with the application's own encoders and prints the speech evidence and what each step took.
//
//     audio-encode INPUT.wav [OUTPUT_DIRECTORY]
//     audio-encode --generate-speech-like SECONDS RATE OUTPUT.wav   (a synthetic recording to try it on)
//     audio-encode --help

#include "orvane/capture/AACm4aEncoder.h"
#include "orvane/capture/AudioResampler.h"
#include "orvane/capture/OpusOggEncoder.h"
#include "orvane/capture/SpeechEvidenceV1.h"
#include "orvane/foundation/JsonWriter.h"
#include "orvane/transcription/PCM16WaveEncoder.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/linux/media/SoxrSampleRateConverter.h"
#include "tools/audio-encode/SpeechLikeSignal.h"
#include "tools/audio-encode/WavFileReader.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed steady-clock time in fractional milliseconds, so a step shorter than a millisecond still
// shows, e.g. 0.4 ms.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Truncates any existing file; the result is the stream's state after the flush, so a failed open
// and a failed write both give false.
bool writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// Runs one encoder, writes its file and prints one line; false when it failed.
bool encodeStep(const char* label, const std::filesystem::path& path, double audioSeconds,
                const std::function<std::vector<std::uint8_t>()>& encode) {
    // The try covers both the encoder and the write, so an encoder that throws fails only its own
    // step and the steps after it still run.
    try {
        const auto start = Clock::now();
        const auto bytes = encode();
        // The timing covers the encoder alone, not the file write below.
        const double ms = millisecondsSince(start);
        if (!writeBytes(path, bytes)) {
            std::fprintf(stderr, "%-10s cannot write %s\n", label, path.c_str());
            return false;
        }
        // The real-time factor is audio seconds over encode seconds: 10 s of audio encoded in 50
        // ms prints 200x; a zero duration prints 0 instead of dividing by zero.
        std::printf("%-10s %9.1f ms  %7.0fx real time  %9zu bytes  %s\n", label, ms,
                    ms > 0 ? audioSeconds * 1000 / ms : 0.0, bytes.size(), path.c_str());
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%-10s failed: %s\n", label, error.what());
        return false;
    }
}

// The whole text must be one finite number: "12abc" stops early and fails the rest check, an empty
// text fails from_chars, and "inf" or "nan" parse but fail the isfinite check.
std::optional<double> parseNumber(const char* text) {
    double value = 0;
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    if (error != std::errc() || rest != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

int generate(const char* secondsText, const char* rateText, const std::filesystem::path& output) {
    const auto seconds = parseNumber(secondsText);
    const auto rate = parseNumber(rateText);
    // Exit code 2 marks a usage error, 1 a failure while running; a fractional rate such as
    // 44100.5 passes these bounds.
    if (!seconds || !rate || *seconds <= 0 || *seconds > 3600 || *rate < 8000 || *rate > 192000) {
        std::fprintf(stderr, "SECONDS must be in (0, 3600] and RATE in [8000, 192000]\n");
        return 2;
    }
    const auto samples = orvane::tools::SpeechLikeSignal::generate(*seconds, *rate);
    try {
        // The encoder may throw, so it runs inside the try, and its message becomes the error
        // line.
        if (!writeBytes(output, orvane::encodePCM16WAV(samples, *rate))) {
            std::fprintf(stderr, "cannot write %s\n", output.c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("generated  %s: %.0f Hz, %.2f s of speech-like audio\n", output.c_str(), *rate, *seconds);
    return 0;
}

void printUsage(std::FILE* stream, const char* program) {
    std::fprintf(stream,
                 "usage: %s INPUT.wav [OUTPUT_DIRECTORY]\n"
                 "       %s --generate-speech-like SECONDS RATE OUTPUT.wav\n"
                 "       %s --help\n"
                 "\n"
                 "Encodes INPUT.wav as a dictation upload carries it (Opus in Ogg, AAC in M4A, PCM16 WAV) into\n"
                 "OUTPUT_DIRECTORY (default: the current one) and prints the speech evidence and what each step took.\n"
                 "--generate-speech-like writes a synthetic speech-like recording to try it on.\n"
                 "A file name starting with '-' is given as ./NAME.\n",
                 program, program, program);
}

} // namespace

int main(int argc, char** argv) {
    // With no arguments `first` is empty, so the comparisons below need no argc check of their
    // own.
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        printUsage(stdout, argv[0]);
        return 0;
    }
    // Only exactly four arguments after the program name select generation; any other count falls
    // through and, starting with '-', ends in the usage text.
    if (argc == 5 && first == "--generate-speech-like") {
        return generate(argv[2], argv[3], argv[4]);
    }
    // An option we do not know is a mistake, not the name of a file to read.
    if (argc < 2 || argc > 3 || first.starts_with('-')) {
        printUsage(stderr, argv[0]);
        return 2;
    }
    const std::filesystem::path input = argv[1];
    // Without a second argument the files go into the current directory.
    const std::filesystem::path outputDirectory = argc == 3 ? std::filesystem::path(argv[2]) : ".";
    std::error_code error;
    // The error_code form does not throw, and a directory that already exists is no error.
    std::filesystem::create_directories(outputDirectory, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", outputDirectory.c_str(), error.message().c_str());
        return 1;
    }

    // Read with the default size limit; a file beyond it, or one in an unsupported format, ends
    // the run with the reader's sentence.
    auto audio = orvane::tools::readWavFile(input);
    if (!audio) {
        std::fprintf(stderr, "%s\n", audio.error().c_str());
        return 1;
    }
    // A truncated data chunk is only a warning: the run continues with the samples the file holds.
    if (audio->truncated) {
        std::fprintf(stderr, "warning    %s ends inside its data chunk; encoding the samples that are there\n",
                     input.c_str());
    }
    // Duration from the mono sample count: 96000 samples at 48000 Hz are 2 s.
    const double seconds = static_cast<double>(audio->samples.size()) / audio->sampleRate;
    std::printf("input      %s: %.0f Hz, %d channel(s), %.2f s, %zu samples\n", input.c_str(), audio->sampleRate,
                audio->channelCount, seconds, audio->samples.size());

    namespace host = orvane::platform::linux_host;
    // These host objects live until main returns; the encoder lambdas below capture them by
    // reference.
    host::SoxrSampleRateConverter converter;
    host::LinuxCrypto crypto;
    host::LinuxFileSystem fileSystem;
    host::LibavAacFileWriter aacWriter;
    host::LinuxLog log(orvane::platform::LogLevel::notice);
    const orvane::AudioResampler resampler(converter);

    auto start = Clock::now();
    const auto evidence = orvane::SpeechEvidenceV1::compute(audio->samples, 0, audio->sampleRate);
    const double evidenceMs = millisecondsSince(start);
    // The writer's result holds either the JSON text or an error, whose message is printed in
    // place of the JSON.
    const auto evidenceJson = orvane::JsonWriter(orvane::JsonWriterOptions::defaultEncoder()).write(evidence.toJson());
    std::printf("evidence   %9.1f ms  %s\n", evidenceMs,
                evidenceJson ? evidenceJson->c_str() : evidenceJson.error().what());

    // Both resamplings are timed and counted here, apart from the encoders; a failure ends the run
    // with 1 before any output file is written.
    try {
        start = Clock::now();
        const auto at48k = resampler.resample(audio->samples, audio->sampleRate, 48000);
        const double ms48 = millisecondsSince(start);
        start = Clock::now();
        const auto at16k = resampler.resample(audio->samples, audio->sampleRate, 16000);
        const double ms16 = millisecondsSince(start);
        std::printf("resample   %9.1f ms to 48 kHz (%zu samples), %.1f ms to 16 kHz (%zu samples)\n", ms48,
                    at48k.size(), ms16, at16k.size());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "resample   failed: %s\n", failure.what());
        return 1;
    }

    // Output names come from the input's stem: talk.wav gives talk.opus, talk.m4a and talk.wav in
    // the output directory.
    const auto stem = input.stem().string();
    bool ok = encodeStep("opus/ogg", outputDirectory / (stem + ".opus"), seconds, [&] {
        orvane::OpusOggEncoder encoder(crypto, resampler);
        return encoder.encode(audio->samples, audio->sampleRate);
    });
    // `&=` never short-circuits, so every encoder runs even after one has failed.
    ok &= encodeStep("aac/m4a", outputDirectory / (stem + ".m4a"), seconds, [&] {
        const orvane::AACm4aEncoder encoder(resampler, aacWriter, fileSystem, crypto,
                                            orvane::platform::Logger(log, "com.varnel.dictation", "audio"));
        return encoder.encode(audio->samples, audio->sampleRate);
    });
    ok &= encodeStep("pcm16/wav", outputDirectory / (stem + ".wav"), seconds,
                     [&] { return orvane::encodePCM16WAV(audio->samples, audio->sampleRate); });
    // Exit 1 when any of the three steps failed.
    return ok ? 0 : 1;
}
