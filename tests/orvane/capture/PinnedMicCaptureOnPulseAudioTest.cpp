/*
 * Runs PinnedMicCapture against a PulseAudio daemon started just for the test, skipping when no
 * daemon can be started. The hardware lookup and the input-unit factory both point at that
 * daemon's server. The source is found by name and prepared, then started with a handler that
 * copies the first channel into a shared vector under a mutex. The main thread waits for half a
 * second of audio and stops the capture. The test then checks that the samples carry energy and
 * that a second stop reports nothing.
 */
#include "orvane/capture/PinnedMicCapture.h"

#include "concurrency/RealTimeRuntime.h"
#include "platform/linux/media/PulseAudioHardware.h"
#include "platform/linux/media/PulseAudioInputUnit.h"
#include "platform/sim/SimLog.h"
#include "tests/support/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace orvane {
namespace {

// The whole road of a pinned capture on a real sound server: a private daemon's 16 kHz sine source is prepared,
// started, heard and torn down.
TEST(PinnedMicCaptureOnPulseAudio, RecordsTheChosenSourceOfARealSoundServer) {
    auto daemon = testsupport::PulseAudioDaemon::start(
        {"load-module module-sine-source source_name=pulse_sine rate=16000 frequency=440"});
    // Start-up failure carries a reason, which is shown in the skip message.
    if (!daemon)
        GTEST_SKIP() << "no PulseAudio daemon: " << daemon.error();
    platform::linux_host::PulseAudioHardware hardware({.server = (*daemon)->server()});
    platform::linux_host::PulseAudioInputUnitFactory units({.server = (*daemon)->server()});
    concurrency::RealClocks clocks;
    platform::sim::SimLog log;
    PinnedMicCapture capture(units, clocks, platform::Logger(log, "com.varnel.dictation", "audio"));

    const auto source = hardware.deviceForUid("pulse_sine");
    // The lookup must find the sine source and not return the unknown-object value.
    ASSERT_TRUE(source && *source != platform::kAudioObjectUnknown);
    const auto prepared = capture.prepare(*source);
    EXPECT_EQ(prepared.sampleRate, 16000);
    EXPECT_EQ(prepared.channelCount, 1u);
    // The total prepare time includes the device-bind step, so it can never be less.
    EXPECT_GE(prepared.timings.prepareTotalMilliseconds, prepared.timings.deviceBindMilliseconds);

    constexpr std::size_t kWanted = 8000; // half a second
    std::mutex mutex;
    std::condition_variable heardEnough;
    std::vector<float> samples;
    // Collection stops once kWanted is reached but the final buffer is copied whole, so room for
    // one more buffer is reserved.
    samples.reserve(kWanted + PinnedMicCapture::kBufferFrameCapacity);
    // The handler runs on the capture's own thread, so the shared vector is only touched under the
    // mutex, and every buffer wakes the waiting test.
    capture.start([&](const AudioPcmBuffer& buffer) {
        std::lock_guard lock(mutex);
        if (samples.size() < kWanted)
            samples.insert(samples.end(), buffer.channels()[0], buffer.channels()[0] + buffer.frameLength());
        heardEnough.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // The predicate form survives spurious wake-ups; after five seconds without enough samples
        // the test fails.
        ASSERT_TRUE(heardEnough.wait_for(lock, std::chrono::seconds(5), [&] { return samples.size() >= kWanted; }));
    }
    const auto timings = capture.stop();
    ASSERT_TRUE(timings.has_value());
    EXPECT_GE(timings->totalMilliseconds, timings->disposeMilliseconds);

    double energy = 0;
    for (float sample : samples)
        energy += static_cast<double>(sample) * sample;
    // An RMS above 0.1 shows a real signal was recorded, not silence or zeros.
    EXPECT_GT(std::sqrt(energy / static_cast<double>(samples.size())), 0.1);
    // After the capture is torn down, stopping again has nothing to time and returns no value.
    EXPECT_FALSE(capture.stop().has_value());
}

} // namespace
} // namespace orvane
