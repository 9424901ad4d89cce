/*
 * Checks that the simulated and Linux audio input units behave alike, skipping every test when the
 * world reports a reason it is unavailable. startRecording configures each unit in a fixed order,
 * and the unit then offers slices to a RecordingInputHandler. The handler pulls the samples with
 * render and keeps them, the statuses and the calling threads under a mutex. Tests pump the
 * world's executor until enough frames arrive. letSlicesPass runs a second unit on the microphone
 * as a clock for waits in which the unit under test should stay silent.
 */
#include "platform/audio/AudioInputUnit.h"

#include "tests/platform/contract/AudioWorlds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orvane::platform {
namespace {

// Renders every slice it is offered and keeps the samples. It may run on the unit's own thread; it wakes the world's
// executor after each slice so that a waiting test looks again.
class RecordingInputHandler final : public AudioInputUnitHandler {
public:
    RecordingInputHandler(std::uint32_t channels, concurrency::Executor& wake) : channels_(channels), wake_(wake) {}

    // Must be set before the unit starts, since inputAvailable renders through it. startRecording
    // sets it before setInputHandler.
    AudioInputUnit* unit = nullptr;
    std::atomic<bool> stopped{false};
    std::atomic<bool> calledAfterStop{false};

    // Flags any call that begins after the test has set stopped. A call already running when stop
    // returns is not flagged.
    AudioStatus inputAvailable(const AudioRenderContext& context, std::uint32_t frameCount) noexcept override {
        if (stopped.load())
            calledAfterStop.store(true);
        // Every buffer is prefilled with 2.0 so that samples render leaves untouched stand out.
        // Real signal or silence overwrites them, and the RMS bound of 1.0 fails if they survive.
        std::vector<std::vector<float>> buffers(channels_, std::vector<float>(frameCount, 2.0f));
        std::vector<float*> pointers;
        for (auto& buffer : buffers)
            pointers.push_back(buffer.data());
        // render receives one pointer per channel the handler was built with. The tests pass 1 for
        // the microphone and 2 for line and headset.
        const auto status = unit->render(context, frameCount, pointers);
        {
            std::lock_guard lock(mutex_);
            statuses_.push_back(status);
            threads_.insert(std::this_thread::get_id());
            for (std::uint32_t channel = 0; channel < channels_; ++channel)
                samples_[channel].insert(samples_[channel].end(), buffers[channel].begin(), buffers[channel].end());
        }
        slices_.fetch_add(1);
        wake_.post([] {});
        return status;
    }

    std::size_t slices() const { return slices_.load(); }
    std::size_t frames() const {
        std::lock_guard lock(mutex_);
        return samples_.empty() ? 0 : samples_[0].size();
    }
    std::vector<float> channel(std::uint32_t index) const {
        std::lock_guard lock(mutex_);
        return samples_[index];
    }
    std::vector<AudioStatus> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::size_t threadCount() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    std::uint32_t channels_;
    concurrency::Executor& wake_;
    mutable std::mutex mutex_;
    // Relies on channels_ being declared above. This makes channels_ empty vectors, and moving it
    // above channels_ would size it from an uninitialized value.
    std::vector<std::vector<float>> samples_{channels_};
    std::vector<AudioStatus> statuses_;
    std::set<std::thread::id> threads_;
    std::atomic<std::size_t> slices_{0};
};

template <class World>
class AudioInputUnitContract : public ::testing::Test {
protected:
    World world;

    void SetUp() override {
        if (auto reason = world.unavailable())
            GTEST_SKIP() << *reason;
    }

    AudioObjectId idOf(const std::string& uid) {
        return world.hardware().deviceForUid(uid).value_or(kAudioObjectUnknown);
    }

    std::unique_ptr<AudioInputUnit> makeUnit() {
        auto unit = world.inputUnits().instantiate();
        EXPECT_TRUE(unit.has_value());
        // EXPECT instead of ASSERT because this function returns a value. A failed instantiate
        // yields nullptr, which callers ASSERT on.
        return unit ? std::move(*unit) : nullptr;
    }

    // A running unit on `uid` with its device's own format, delivering to `handler`.
    std::unique_ptr<AudioInputUnit> startRecording(const std::string& uid, RecordingInputHandler& handler) {
        auto unit = makeUnit();
        if (!unit)
            return nullptr;
        handler.unit = unit.get();
        // Order matters: as ConfigurationRefusesWhatTheUnitCannotDo shows, the unit needs a device
        // before it can report a device format, and initialize before start. Output is turned off
        // so the unit only records.
        EXPECT_EQ(unit->enableInput(true), kAudioNoError);
        EXPECT_EQ(unit->enableOutput(false), kAudioNoError);
        EXPECT_EQ(unit->setCurrentDevice(idOf(uid)), kAudioNoError);
        auto format = unit->deviceInputFormat();
        EXPECT_TRUE(format.has_value());
        if (format) {
            EXPECT_EQ(unit->setClientFormat(*format), kAudioNoError);
        }
        EXPECT_EQ(unit->setInputHandler(&handler), kAudioNoError);
        EXPECT_EQ(unit->initialize(), kAudioNoError);
        EXPECT_EQ(unit->start(), kAudioNoError);
        return unit;
    }

    // Lets real or virtual time pass until another unit on the microphone has delivered `slices` slices.
    void letSlicesPass(std::size_t slices) {
        // A mono witness on the microphone, separate from the unit under test, so time keeps
        // passing even when that unit delivers nothing.
        RecordingInputHandler witness(1, world.executor());
        auto unit = startRecording("microphone", witness);
        ASSERT_TRUE(unit);
        ASSERT_TRUE(world.runUntil([&] { return witness.slices() >= slices; }));
        EXPECT_EQ(unit->stop(), kAudioNoError);
    }
};

using AudioInputUnitImplementations = ::testing::Types<testsupport::SimAudioWorld, testsupport::LinuxAudioWorld>;
TYPED_TEST_SUITE(AudioInputUnitContract, AudioInputUnitImplementations, testsupport::ImplementationName);

TYPED_TEST(AudioInputUnitContract, ComponentIsOfferedAndABoundUnitReportsItsDeviceFormat) {
    EXPECT_TRUE(this->world.inputUnits().componentAvailable());
    auto unit = this->makeUnit();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->enableInput(true), kAudioNoError);
    EXPECT_EQ(unit->setCurrentDevice(this->idOf("line")), kAudioNoError);
    EXPECT_EQ(unit->deviceInputFormat(), (AudioStreamFormat{testsupport::kWorldLineRate, 2}));
    EXPECT_EQ(unit->setCurrentDevice(this->idOf("microphone")), kAudioNoError);
    EXPECT_EQ(unit->deviceInputFormat(), (AudioStreamFormat{testsupport::kWorldMicrophoneRate, 1}));
}

TYPED_TEST(AudioInputUnitContract, ARunningUnitDeliversItsDevicesSignalOnOneIoThreadUntilStopped) {
    RecordingInputHandler handler(1, this->world.executor());
    auto unit = this->startRecording("microphone", handler);
    ASSERT_TRUE(unit);
    const auto second = static_cast<std::size_t>(testsupport::kWorldMicrophoneRate);
    // Half a second, trimmed exactly below, so a sine at frequency f gives about f zero crossings.
    ASSERT_TRUE(this->world.runUntil([&] { return handler.frames() >= second / 2; }));
    EXPECT_EQ(unit->stop(), kAudioNoError);
    handler.stopped.store(true);

    auto samples = handler.channel(0);
    samples.resize(second / 2);
    double energy = 0;
    int crossings = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        energy += samples[i] * samples[i];
        if (i > 0 && (samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    const double rms = std::sqrt(energy / static_cast<double>(samples.size()));
    EXPECT_GT(rms, 0.1);
    EXPECT_LE(rms, 1.0);
    // A 440 Hz sine crosses zero 880 times a second.
    EXPECT_NEAR(crossings, testsupport::kWorldMicrophoneFrequency, 10);
    EXPECT_EQ(handler.threadCount(), 1u);
    for (auto status : handler.statuses())
        EXPECT_EQ(status, kAudioNoError);

    // Three more witness slices give a stopped unit room to misbehave. None of its handler calls
    // may come after stop.
    this->letSlicesPass(3);
    EXPECT_FALSE(handler.calledAfterStop.load());
}

TYPED_TEST(AudioInputUnitContract, RenderFillsOneBufferPerClientChannel) {
    RecordingInputHandler handler(2, this->world.executor());
    auto unit = this->startRecording("line", handler);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(this->world.runUntil([&] { return handler.frames() >= 1000; }));
    EXPECT_EQ(unit->stop(), kAudioNoError);
    // Both channels are checked, so a unit that fills only the first buffer fails.
    for (std::uint32_t channel = 0; channel < 2; ++channel)
        for (float sample : handler.channel(channel))
            ASSERT_EQ(sample, 0.0f) << "channel " << channel; // silence written over the 2.0 the buffers held
}

TYPED_TEST(AudioInputUnitContract, ConfigurationRefusesWhatTheUnitCannotDo) {
    auto unit = this->makeUnit();
    ASSERT_TRUE(unit);
    // With no device set, the format is unreadable and initialize fails. start before a successful
    // initialize reports uninitialized.
    EXPECT_EQ(unit->deviceInputFormat(), std::unexpected(AudioUnitStatus::invalidProperty));
    EXPECT_EQ(unit->initialize(), AudioUnitStatus::invalidProperty);
    EXPECT_EQ(unit->start(), AudioUnitStatus::uninitialized);
    // A device with no input streams, such as speaker, and an id no device has are both refused as
    // property values.
    EXPECT_EQ(unit->setCurrentDevice(this->idOf("speaker")), AudioUnitStatus::invalidPropertyValue);
    EXPECT_EQ(unit->setCurrentDevice(0x1234), AudioUnitStatus::invalidPropertyValue);
    ASSERT_EQ(unit->setCurrentDevice(this->idOf("microphone")), kAudioNoError);
    // Client formats other than the microphone's own are refused: here 48000 Hz mono, and zero
    // channels at the device rate.
    EXPECT_EQ(unit->setClientFormat({48000, 1}), AudioUnitStatus::formatNotSupported);
    EXPECT_EQ(unit->setClientFormat({testsupport::kWorldMicrophoneRate, 0}), AudioUnitStatus::formatNotSupported);
    std::vector<float> buffer(16);
    float* channels[] = {buffer.data()};
    // render on a unit that is configured but neither initialized nor started, given a default
    // context, reports noConnection.
    EXPECT_EQ(unit->render({}, 16, channels), AudioUnitStatus::noConnection);
}

TYPED_TEST(AudioInputUnitContract, APinnedUnitStaysOnItsDeviceWhenTheDefaultInputMoves) {
    RecordingInputHandler handler(2, this->world.executor());
    auto unit = this->startRecording("line", handler);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(this->world.runUntil([&] { return handler.slices() > 0; }));
    // Moving the default input to line and back must not move a unit whose device was set
    // explicitly.
    this->world.makeDefaultInput("line");
    this->world.makeDefaultInput("microphone");
    const auto before = handler.frames();
    // Waits for 2000 frames beyond those already recorded, so samples from after both moves are
    // checked.
    ASSERT_TRUE(this->world.runUntil([&] { return handler.frames() >= before + 2000; }));
    EXPECT_EQ(unit->stop(), kAudioNoError);
    for (float sample : handler.channel(0))
        ASSERT_EQ(sample, 0.0f); // still the silent line, never the microphone's sine
}

TYPED_TEST(AudioInputUnitContract, InputEndsWhenTheDeviceIsUnplugged) {
    this->world.plugIn("headset");
    ASSERT_TRUE(this->world.runUntil([&] { return this->idOf("headset") != kAudioObjectUnknown; }));
    int deaths = 0;
    auto death = this->world.hardware().addListener(AudioHardwareProperty::deviceIsAlive, this->idOf("headset"),
                                                    this->world.executor(), [&] { ++deaths; });
    ASSERT_TRUE(death.has_value());
    RecordingInputHandler handler(2, this->world.executor());
    auto unit = this->startRecording("headset", handler);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(this->world.runUntil([&] { return handler.slices() > 0; }));

    this->world.unplug("headset");
    // Waiting for the death notice ensures the unplug has been processed before slices are
    // counted.
    ASSERT_TRUE(this->world.runUntil([&] { return deaths > 0; }));
    // The first three witness slices let deliveries already under way finish. The handler's count
    // must then stay the same across three more.
    this->letSlicesPass(3);
    const auto settled = handler.slices();
    this->letSlicesPass(3);
    EXPECT_EQ(handler.slices(), settled);
    EXPECT_EQ(unit->stop(), kAudioNoError);
}

TYPED_TEST(AudioInputUnitContract, AStoppedUnitStartsAgain) {
    RecordingInputHandler handler(1, this->world.executor());
    auto unit = this->startRecording("microphone", handler);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(this->world.runUntil([&] { return handler.slices() > 0; }));
    EXPECT_EQ(unit->stop(), kAudioNoError);
    const auto before = handler.slices();
    // start after stop works without a new initialize. After uninitialize, start reports
    // uninitialized.
    EXPECT_EQ(unit->start(), kAudioNoError);
    ASSERT_TRUE(this->world.runUntil([&] { return handler.slices() > before; }));
    EXPECT_EQ(unit->uninitialize(), kAudioNoError);
    EXPECT_EQ(unit->start(), AudioUnitStatus::uninitialized);
}

} // namespace
} // namespace orvane::platform
