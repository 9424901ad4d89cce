// The client's share of a dictation: from a finished 30 s capture to its upload reaching the fake relay on loopback,
// in two parts.
//
// - Encode: speech evidence and AAC in M4A of 30 s captured at 48 kHz, as the transcribe pipeline's encoding runs it,
//   twice: on the synthetic speech-like signal (target: at least 150x real time) and on real speech spoken by
//   espeak-ng, which costs the AAC encoder far more. Real speech has no fixed target beyond the encoder library's own
//   speed: our AAC in M4A at most 1.05x ffmpeg's time for the same samples with the same encoder and settings.
//   Counters: "x_realtime" is seconds of audio per second of work; "vs_ffmpeg" is our AAC in M4A time over ffmpeg's
//   (its own -benchmark figure for the transcoding, alternating with ours in every iteration).
// - Everything else: the transcription manager's pipeline with the encoding already finished — entry, client and
//   lease, the request, the endpoint selector's route, the pipeline telemetry, the multipart body and the upload over
//   TLS on a warm connection — until the relay has the upload (the whole request, so an upper bound of the first
//   byte). Target: at most 30 ms. Manual time per iteration, in milliseconds.

#include "bench/BenchAudioFiles.h"
#include "concurrency/RealTimeRuntime.h"
#include "concurrency/Spawn.h"
#include "orvane/capture/AACm4aEncoder.h"
#include "orvane/capture/SpeechEvidenceV1.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/linux/media/SoxrSampleRateConverter.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimNetworkPathMonitor.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/FakeRelay.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UnusedLoopbackPort.h"
#include "tools/audio-encode/SpeechLikeSignal.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using BenchClock = std::chrono::steady_clock;

constexpr double kCaptureSeconds = 30.0;
constexpr double kCaptureRate = 48'000.0;
const std::string kBenchToken = "bench-token";

const std::vector<float>& capture() {
    static const auto samples = tools::SpeechLikeSignal::generate(kCaptureSeconds, kCaptureRate);
    return samples;
}

class BenchBearerResolver final : public BackendBearerResolving {
public:
    concurrency::Task<std::string> resolve() override { co_return kBenchToken; }
};

concurrency::Task<TranscriptionManager::EncodedAudio> finishedEncoding(TranscriptionManager::EncodedAudio encoded) {
    co_return encoded;
}

template <class T>
concurrency::Task<void> benchDrive(concurrency::Task<T> task, std::optional<T>& value, std::exception_ptr& failure,
                                   concurrency::MainExecutor& main) {
    try {
        value = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    main.stop();
}

concurrency::Task<bool> benchDone(concurrency::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// One manager on the real runtime, prepared against the fake relay, with the relay noting when each upload arrives.
struct PipelineWorld {
    platform::linux_host::LinuxLog log{platform::LogLevel::error};
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<platform::linux_host::BeastHttpSessionFactory> factory =
        std::make_shared<platform::linux_host::BeastHttpSessionFactory>(runtime.clocks());
    testsupport::TestCertificateAuthority authority;
    testsupport::FakeRelay relay{authority};
    platform::linux_host::LinuxCrypto crypto;
    platform::sim::SimPreferences preferences;
    platform::sim::SimProcess process;
    platform::linux_host::SoxrSampleRateConverter converter;
    platform::linux_host::LibavAacFileWriter aacWriter;
    platform::linux_host::LinuxFileSystem fileSystem;
    AACm4aEncoder encoder{AudioResampler(converter), aacWriter, fileSystem, crypto,
                          platform::Logger(log, "orvane", "audio")};
    std::shared_ptr<concurrency::SerialQueue> encodingQueue = runtime.makeSerialQueue("bench-encoding");
    std::mutex mutex;
    std::optional<BenchClock::time_point> uploadArrived;
    std::shared_ptr<TranscriptionManager> manager;

    PipelineWorld() {
        relay.setResultSource([this](const testsupport::FakeRelayOperation&) {
            std::lock_guard lock(mutex);
            uploadArrived = BenchClock::now();
            return testsupport::FakeRelayResult{};
        });
        const std::string unreachableDirect =
            "https://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort()) + "/v1/audio/transcriptions";
        ResolvedTranscriptionConfiguration configuration;
        configuration.backendCandidates =
            std::vector<EndpointCandidate>{{"hetzner-direct", unreachableDirect, 1, false, std::nullopt},
                                           {"cloud-run", relay.url("/v1/audio/transcriptions"), 2, true, std::nullopt}};
        configuration.backendURL = relay.url("/v1/audio/transcriptions");

        OpenAITranscriptionClient::Environment client(
            platform::Logger(log, "orvane", "cloud"), AcceptanceRedirectDelegate(process),
            [](const platform::HttpRequest&) { return true; },
            [](std::string_view) { return std::optional<std::string>("bench"); });
        client.queue = runtime.makeSerialQueue("bench-client");
        client.clocks = &runtime.clocks();
        client.sessionFactory = factory;
        client.sessionBase.trustedCertificatesPem = authority.certificatePem();
        client.crypto = &crypto;
        TranscriptionManager::Dependencies dependencies{
            .loadConfiguration = [configuration] { return configuration; },
            .makeBearerResolver =
                [](TranscriptionManager::JwtProvider) { return std::make_shared<BenchBearerResolver>(); },
            .jwtProvider = []() -> concurrency::Task<std::optional<std::string>> { co_return std::nullopt; },
            .recordingSessionPreparation = []() -> concurrency::Task<void> { co_return; },
            .routingAuthorizationProvider = []() -> concurrency::Task<RoutingAuthorizationSnapshot> {
                co_return RoutingAuthorizationSnapshot{};
            },
            .makeSelectorQueue = [this](std::string label) { return runtime.makeSerialQueue(std::move(label)); },
            .makeUuid = [this] { return crypto.randomUuid(); },
        };
        TranscriptionManager::Environment env(std::move(client), std::move(dependencies));
        env.main = &runtime.main();
        env.scope = &runtime.scope();
        env.clocks = &runtime.clocks();
        env.selector.diagnostic = [](const FriendFlowDiagnostic&) {};
        env.selector.persistence.read = [] {
            return std::pair<std::optional<std::string>, std::optional<std::string>>{};
        };
        env.selector.persistence.write = [](const std::string&, const std::string&) {};
        env.selector.persistence.forget = [] {};
        env.selector.pathMonitors = std::make_shared<platform::sim::SimNetworkPathMonitorFactory>();
        env.defaults = preferences.suite("bench");
        env.encodingQueue = encodingQueue;
        env.encoder = &encoder;
        manager = TranscriptionManager::make(std::move(env));
        if (!onMain(manager->prepareClient())) {
            throw std::runtime_error("the manager could not be prepared");
        }
    }

    ~PipelineWorld() { (void)onMain(benchDone(manager->unload())); }

    template <class T>
    std::optional<T> onMain(concurrency::Task<T> task) {
        std::optional<T> value;
        std::exception_ptr failure;
        (void)concurrency::spawn(runtime.main(), benchDrive(std::move(task), value, failure, runtime.main()));
        auto watchdog = runtime.main().postAfter(30s, [this] { runtime.main().stop(); });
        runtime.main().run();
        watchdog.cancel();
        return failure ? std::nullopt : std::move(value);
    }

    // One transcription of an already encoded capture; the time from the call to the upload's arrival.
    std::optional<double> transcribeEncoded(const TranscriptionManager::EncodedAudio& encoded) {
        TranscriptionManager::TranscribeArguments args;
        args.sampleRate = kCaptureRate;
        args.requestID = crypto.randomUuid();
        TranscriptionManager::TavrinAudioEncoding encoding;
        encoding.requestID = args.requestID;
        encoding.startedUptimeMillis = 0;
        encoding.task = concurrency::spawn(*encodingQueue, finishedEncoding(encoded));
        while (!encoding.task.isDone()) {
            std::this_thread::yield();
        }
        args.preparedEncoding = std::move(encoding);
        {
            std::lock_guard lock(mutex);
            uploadArrived.reset();
        }
        const auto start = BenchClock::now();
        if (!onMain(manager->transcribe(std::move(args)))) {
            return std::nullopt;
        }
        std::lock_guard lock(mutex);
        if (!uploadArrived) {
            return std::nullopt;
        }
        return std::chrono::duration<double>(*uploadArrived - start).count();
    }
};

PipelineWorld& world() {
    static PipelineWorld instance;
    return instance;
}

// 30 s of real speech captured at 48 kHz; an error when espeak-ng is missing.
const std::expected<std::vector<float>, std::string>& spokenCapture() {
    static const auto samples = bench::spokenRecording(kCaptureSeconds, static_cast<int>(kCaptureRate));
    return samples;
}

TranscriptionManager::EncodedAudio encodeCapture(const AACm4aEncoder& encoder,
                                                 const std::vector<float>& samples = capture()) {
    TranscriptionManager::EncodedAudio encoded;
    encoded.evidence = std::make_shared<const SpeechEvidenceV1>(SpeechEvidenceV1::compute(samples, 0, kCaptureRate));
    encoded.m4a = encoder.encode(samples, kCaptureRate);
    encoded.upload = encoded.m4a;
    return encoded;
}

void BM_Encode30sCapture(benchmark::State& state) {
    auto& pipeline = world();
    for (auto _ : state) {
        auto encoded = encodeCapture(pipeline.encoder);
        benchmark::DoNotOptimize(encoded.upload.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kCaptureSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Encode30sCapture)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same encoding of real speech; in each iteration ffmpeg then encodes the same samples, so load on the machine
// hits both alike. The iteration time is ours alone.
void BM_Encode30sSpeech(benchmark::State& state) {
    auto& pipeline = world();
    const auto& samples = spokenCapture();
    if (!samples) {
        state.SkipWithError(samples.error().c_str());
        return;
    }
    const testsupport::TemporaryDirectory scratch;
    const auto input = bench::writeFloatWav(scratch.path() / "speech.wav", *samples, static_cast<int>(kCaptureRate));
    const auto output = scratch.path() / "speech.m4a";
    double ours = 0;
    double aac = 0;
    double ffmpeg = 0;
    for (auto _ : state) {
        const auto start = BenchClock::now();
        const auto evidence = SpeechEvidenceV1::compute(*samples, 0, kCaptureRate);
        const auto encodingStart = BenchClock::now();
        const auto m4a = pipeline.encoder.encode(*samples, kCaptureRate);
        const auto end = BenchClock::now();
        benchmark::DoNotOptimize(evidence);
        benchmark::DoNotOptimize(m4a.data());
        const auto reference = bench::ffmpegAacM4aSeconds(input, output);
        if (!reference) {
            state.SkipWithError(reference.error().c_str());
            return;
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        ours += seconds;
        aac += std::chrono::duration<double>(end - encodingStart).count();
        ffmpeg += *reference;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["x_realtime"] = kCaptureSeconds * n / ours;
    state.counters["aac_ms"] = aac / n * 1000;
    state.counters["ffmpeg_ms"] = ffmpeg / n * 1000;
    state.counters["vs_ffmpeg"] = aac / ffmpeg;
}
BENCHMARK(BM_Encode30sSpeech)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_EverythingElseToTheRelay(benchmark::State& state) {
    auto& pipeline = world();
    const auto encoded = encodeCapture(pipeline.encoder);
    (void)pipeline.transcribeEncoded(encoded); // warms the connection
    for (auto _ : state) {
        const auto seconds = pipeline.transcribeEncoded(encoded);
        if (!seconds) {
            state.SkipWithError("the transcription failed");
            break;
        }
        state.SetIterationTime(*seconds);
    }
    state.counters["upload_bytes"] = static_cast<double>(encoded.upload.size());
}
BENCHMARK(BM_EverythingElseToTheRelay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
