// The capture path of a dictation.
//
// BM_CaptureBufferPath: how many samples per second the capture service's tap absorbs (level, statistics, mono mix
// into the ring, the owner's level and sample callbacks), for mono and stereo buffers of 1024 frames; a 48 kHz
// microphone needs 48,000 per second, so "samples_per_second" is the headroom.
// BM_LinuxCapture60s: the Linux capture recording 60 s from a private PulseAudio daemon's speech-like source; counters
// "rss_mb" (resident memory at the end of the recording, the ring included) and "cpu_seconds" (process CPU time over
// the recording).

#include "concurrency/RealTimeRuntime.h"
#include "concurrency/VirtualTime.h"
#include "orvane/capture/AudioCaptureService.h"
#include "platform/linux/media/PulseAudioEngine.h"
#include "platform/linux/media/PulseAudioHardware.h"
#include "platform/linux/media/PulseAudioInputUnit.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/PulseAudioDaemon.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace orvane;

// Bundles the ports the capture service needs. Both benchmarks build the service through it, so
// they differ only in the runtime, the hardware, the input units and the engines; the process,
// notifications, system state and logger always come from the simulated desktop.
AudioCaptureServiceDependencies captureDependencies(concurrency::Runtime& runtime, platform::sim::SimDesktop& desktop,
                                                    platform::AudioHardware& hardware,
                                                    platform::AudioInputUnitFactory& units,
                                                    platform::AudioEngineFactory& engines, ChannelDefaults& defaults) {
    return {.runtime = runtime,
            .hardware = hardware,
            .inputUnits = units,
            .engines = engines,
            .defaults = defaults,
            .process = desktop.process(),
            .notifications = desktop.notificationCenter(),
            .systemState = desktop.systemState(),
            .logger = platform::Logger(desktop.log(), "com.varnel.dictation", "audio")};
}

void BM_CaptureBufferPath(benchmark::State& state) {
    // Argument 0 is the device's channel count: 1 for the mono run, 2 for the stereo run.
    const auto channels = static_cast<std::uint32_t>(state.range(0));
    constexpr std::uint32_t kFrames = 1024;
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop(time);
    platform::sim::SimPreferencesSuite defaults("com.varnel.dictation.v2.prod.defaults");
    auto& hardware = desktop.audioHardware();
    // The plugged-in device is made the default input, so the capture started below opens it with
    // this benchmark's channel count.
    hardware.setDefaultInput(
        hardware.plugIn({.uid = "built-in", .name = "Built-in", .sampleRate = 48000, .channelCount = channels}));
    auto& engines = desktop.audioEngines();
    // With automatic input off, the loop below feeds the tap by hand through callTap.
    engines.setAutomaticInput(false);
    auto service = AudioCaptureService::make(
        captureDependencies(time, desktop, hardware, desktop.audioInputUnits(), engines, defaults));
    float levelSink = 0;
    std::size_t samplesSink = 0;
    AudioCaptureCallbacks callbacks;
    // The sinks accumulate what the callbacks receive, and DoNotOptimize after the loop keeps that
    // callback work from being dropped.
    callbacks.onAudioLevel = [&](float rms) { levelSink += rms; };
    callbacks.onAudioSamples = [&](std::vector<float> samples, double) { samplesSink += samples.size(); };
    service->setCallbacks(std::move(callbacks));
    service->startCapture({});
    // startCapture's work runs on virtual time, so it is drained here; the engine and its tap must
    // be in place before the timed loop calls the tap.
    time.runUntilIdle();

    std::vector<std::vector<float>> data(channels, std::vector<float>(kFrames));
    for (std::uint32_t channel = 0; channel < channels; ++channel)
        for (std::uint32_t frame = 0; frame < kFrames; ++frame)
            data[channel][frame] = 0.1f * std::sin(static_cast<float>(frame + channel) * 0.05f);
    std::vector<const float*> pointers;
    for (const auto& channel : data)
        pointers.push_back(channel.data());
    // The buffer only points into `data` through `pointers`, so both must stay alive and unchanged
    // for the whole loop.
    const platform::AudioTapBuffer buffer{
        .format = {48000, channels}, .frameLength = kFrames, .channels = {pointers.data(), pointers.size()}};
    for (auto _ : state)
        benchmark::DoNotOptimize(engines.callTap(service->currentEngine(), buffer));
    benchmark::DoNotOptimize(levelSink);
    benchmark::DoNotOptimize(samplesSink);
    // Samples fed per iteration are 1024 × channels, counted as a rate over the run's time. For
    // example, 1000 stereo iterations in 0.01 s give 2,048,000 samples, or 204.8 million per
    // second, far above the 48,000 a microphone needs.
    state.counters["samples_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * channels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CaptureBufferPath)->Arg(1)->Arg(2);

// The second field of /proc/self/statm is resident pages. Multiplying by the page size and
// dividing by 1 MiB gives megabytes; for example, 25,600 pages of 4096 bytes is 100.
double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// User plus system CPU time of the whole process, including every thread the capture runs.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_LinuxCapture60s(benchmark::State& state) {
    // The private daemon's default source is a 220 Hz sine at 48 kHz named microphone, so the
    // capture records from it and not from real hardware.
    auto daemon = testsupport::PulseAudioDaemon::start({
        "load-module module-sine-source source_name=microphone rate=48000 frequency=220 "
        "source_properties='device.description=Microphone device.class=sound device.bus=usb'",
        "set-default-source microphone",
    });
    if (!daemon) {
        state.SkipWithError(("no PulseAudio daemon: " + daemon.error()).c_str());
        return;
    }
    concurrency::VirtualTime simTime; // only for the simulated process, log and system-state ports
    platform::sim::SimDesktop desktop(simTime);
    platform::sim::SimPreferencesSuite defaults("com.varnel.dictation.v2.prod.defaults");
    platform::linux_host::PulseAudioHardware hardware({.server = (*daemon)->server()});
    platform::linux_host::PulseAudioInputUnitFactory units({.server = (*daemon)->server()});
    platform::linux_host::PulseAudioEngineFactory engines({.server = (*daemon)->server()});
    // The benchmark runs one iteration (Iterations(1)), with a fresh real-time runtime and service
    // for it.
    for (auto _ : state) {
        concurrency::RealTimeRuntime runtime;
        auto service =
            AudioCaptureService::make(captureDependencies(runtime, desktop, hardware, units, engines, defaults));
        // Written by the stop completion and read only after the wait below.
        std::atomic<std::size_t> frames{0};
        AudioCaptureCallbacks callbacks;
        callbacks.onAudioLevel = [&](float) {};
        service->setCallbacks(std::move(callbacks));
        // The CPU time covers only the start and the 60 s recording, not the stop that follows.
        const double cpuBefore = cpuSeconds();
        service->startCaptureSynchronously();
        std::this_thread::sleep_for(std::chrono::seconds(60));
        const double cpuRecording = cpuSeconds() - cpuBefore;
        // Resident memory is sampled before the stop, while the recording still holds its ring.
        const double resident = residentMegabytes();
        std::mutex mutex;
        std::condition_variable stopped;
        bool done = false;
        service->stopCapture({}, {}, [&](std::expected<AudioCaptureSessionResult, AudioCaptureError> result) {
            if (result)
                frames = result->samples.size();
            std::lock_guard lock(mutex);
            done = true;
            stopped.notify_all();
        });
        std::unique_lock lock(mutex);
        // The wait gives up after 10 s. The counters are set anyway, and then captured_seconds
        // reports 0 unless the completion has already stored a count.
        stopped.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
        state.counters["cpu_seconds"] = cpuRecording;
        state.counters["rss_mb"] = resident;
        // Samples divided by 48,000 per second; for example, 2,880,000 samples report 60 s.
        state.counters["captured_seconds"] = static_cast<double>(frames.load()) / 48000.0;
    }
}
BENCHMARK(BM_LinuxCapture60s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
