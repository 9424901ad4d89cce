/*
 * Runs the capture service end to end against a real PulseAudio server. A private daemon gets a
 * null sink and a remapped source over its monitor. A generated speech-like signal is written to
 * WAVE, uploaded and played into the sink, and the engine capture must return it with a matching
 * span and level. Audio hardware, units and engines are the PulseAudio ones, while process,
 * notifications, system state, log and preferences stay simulated. Because a real-time runtime
 * drives the service, the test waits on a mutex and condition variable that the callbacks update,
 * and it skips when no daemon starts.
 */
#include "orvane/capture/AudioCaptureService.h"

#include "concurrency/RealTimeRuntime.h"
#include "concurrency/VirtualTime.h"
#include "platform/linux/media/PulseAudioEngine.h"
#include "platform/linux/media/PulseAudioHardware.h"
#include "platform/linux/media/PulseAudioInputUnit.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TemporaryDirectory.h"
#include "tools/audio-encode/SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The rate of the daemon's sink and source, the generated signal, and the duration computed by
// onPulseSoundSpan.
constexpr double kOnPulseRate = 16000;
constexpr double kOnPulseSpeechSeconds = 2.0;
// An absolute sample amplitude used only by onPulseSoundSpan to find where the sound begins and
// ends.
constexpr float kOnPulseSoundLevel = 0.01f;

// Writes mono samples as a 16-bit PCM WAVE file.
void writeOnPulseWave(const std::filesystem::path& path, const std::vector<float>& samples, std::uint32_t rate) {
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [&](std::uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); };
    const auto put16 = [&](std::uint16_t value) { out.write(reinterpret_cast<const char*>(&value), 2); };
    // For 2 s at 16 kHz: 32,000 samples, 64,000 data bytes, and a RIFF size of 36 + 64,000 =
    // 64,036.
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // A 16-byte format chunk for PCM format 1, one channel, byte rate rate × 2, block align 2, 16
    // bits per sample.
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    // Each sample is clamped to [-1, 1], scaled by 32767 and rounded, then passed to put16 as
    // unsigned bits of the same width.
    for (float sample : samples)
        put16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767))));
}

// Seconds from the first to the last sample louder than the sound level, and the RMS over that span.
std::pair<double, double> onPulseSoundSpan(const std::vector<float>& samples) {
    const auto loud = [](float sample) { return std::fabs(sample) > kOnPulseSoundLevel; };
    const auto first = std::ranges::find_if(samples, loud);
    const auto last = std::ranges::find_if(samples.rbegin(), samples.rend(), loud);
    // With no loud sample the function returns zeros, which also avoids dividing by an empty span.
    if (first == samples.end())
        return {0, 0};
    const auto begin = static_cast<std::size_t>(first - samples.begin());
    // end is one past the last loud sample. With 100 samples and the last loud one at index 89,
    // last − rbegin is 10, so end is 90.
    const auto end = samples.size() - static_cast<std::size_t>(last - samples.rbegin());
    double energy = 0;
    for (auto i = begin; i < end; ++i)
        energy += static_cast<double>(samples[i]) * samples[i];
    // The duration divides by kOnPulseRate, so it holds only for samples at that rate.
    return {static_cast<double>(end - begin) / kOnPulseRate, std::sqrt(energy / static_cast<double>(end - begin))};
}

// The whole road of an engine capture on a real sound server: speech played into a private daemon's null sink reaches
// the default input (a source over the sink's monitor), goes through the capture service and comes back in the result.
TEST(AudioCaptureServiceOnPulseAudio, SpeechPlayedIntoTheDefaultInputComesBackInTheCapture) {
    // Both sink and source run at 16 kHz mono. The source's properties describe a USB microphone
    // to the hardware port, and both are made the daemon's defaults.
    auto daemon = testsupport::PulseAudioDaemon::start({
        "load-module module-null-sink sink_name=speaker rate=16000 channels=1",
        "load-module module-remap-source source_name=mic master=speaker.monitor rate=16000 channels=1 "
        "source_properties='device.description=Microphone device.class=sound device.bus=usb'",
        "set-default-source mic",
        "set-default-sink speaker",
    });
    if (!daemon)
        GTEST_SKIP() << "no PulseAudio daemon: " << daemon.error();
    testsupport::TemporaryDirectory folder;
    const auto speech = tools::SpeechLikeSignal::generate(kOnPulseSpeechSeconds, kOnPulseRate);
    const auto fixture = folder.path() / "speech.wav";
    writeOnPulseWave(fixture, speech, static_cast<std::uint32_t>(kOnPulseRate));
    ASSERT_TRUE((*daemon)->pactl({"upload-sample", fixture.string(), "speech"}));

    concurrency::VirtualTime simTime; // only for the simulated process, log and system-state ports
    platform::sim::SimDesktop desktop(simTime);
    platform::sim::SimPreferencesSuite defaults("com.varnel.dictation.v2.prod.defaults");
    platform::linux_host::PulseAudioHardware hardware({.server = (*daemon)->server()});
    platform::linux_host::PulseAudioInputUnitFactory units({.server = (*daemon)->server()});
    platform::linux_host::PulseAudioEngineFactory engines({.server = (*daemon)->server()});
    concurrency::RealTimeRuntime runtime;
    auto service =
        AudioCaptureService::make({.runtime = runtime,
                                   .hardware = hardware,
                                   .inputUnits = units,
                                   .engines = engines,
                                   .defaults = defaults,
                                   .process = desktop.process(),
                                   .notifications = desktop.notificationCenter(),
                                   .systemState = desktop.systemState(),
                                   .logger = platform::Logger(desktop.log(), "com.varnel.dictation", "audio")});
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t heard = 0;
    bool soundHeard = false;
    AudioCaptureCallbacks callbacks;
    callbacks.onAudioSamples = [&](std::vector<float> samples, double) {
        std::lock_guard lock(mutex);
        heard += samples.size();
        changed.notify_all();
    };
    callbacks.onFirstNonSilentFrame = [&](float) {
        std::lock_guard lock(mutex);
        soundHeard = true;
        changed.notify_all();
    };
    service->setCallbacks(std::move(callbacks));

    // Capture starts before playback so the start of the speech is recorded.
    service->startCaptureSynchronously();
    ASSERT_TRUE((*daemon)->pactl({"play-sample", "speech", "speaker"}));
    {
        std::unique_lock lock(mutex);
        // After the first sound, the test waits for another (2.0 + 0.5) × 16000 = 40,000 samples
        // beyond those already heard, covering the clip plus half a second.
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return soundHeard; }));
        const auto wanted = heard + static_cast<std::size_t>((kOnPulseSpeechSeconds + 0.5) * kOnPulseRate);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return heard >= wanted; }));
    }
    std::optional<std::expected<AudioCaptureSessionResult, AudioCaptureError>> stopped;
    // The stall and ready handlers are left empty; only the completion is awaited.
    service->stopCapture({}, {}, [&](std::expected<AudioCaptureSessionResult, AudioCaptureError> result) {
        std::lock_guard lock(mutex);
        stopped = std::move(result);
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return stopped.has_value(); }));
    }
    ASSERT_TRUE(stopped->has_value()) << stopped->error().message();
    const auto& result = stopped->value();
    EXPECT_EQ(result.sampleRate, kOnPulseRate);
    EXPECT_GT(result.nonSilentBufferCount, 0);
    // The USB-described default source is recorded through the engine, not a pinned unit.
    EXPECT_EQ(result.stopDiagnostics->stages.capturePath, AudioCaptureStartupPath::avAudioEngine);

    const auto [playedSeconds, playedLevel] = onPulseSoundSpan(speech);
    const auto [capturedSeconds, capturedLevel] = onPulseSoundSpan(result.samples);
    // The captured sound span must be within 0.1 s of the played one, and its RMS within a factor
    // of two either way.
    EXPECT_NEAR(capturedSeconds, playedSeconds, 0.1);
    EXPECT_GT(capturedLevel, playedLevel * 0.5);
    EXPECT_LT(capturedLevel, playedLevel * 2.0);
}

} // namespace
} // namespace orvane
