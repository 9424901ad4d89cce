/*
 * Checks that the simulated and Linux audio engines behave alike, and skips every test when the
 * world gives a reason it is unavailable. Each test makes engines from the world, installs a
 * RecordingTap and starts the engine. It then pumps the world's executor with runUntil until
 * enough audio has arrived, and removes the tap and stops before checking. The tap keeps samples,
 * formats and thread ids under a mutex and counts buffers atomically, so the test thread can poll
 * it while the I/O thread writes.
 */
#include "platform/audio/AudioEngine.h"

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

// Keeps what a tap receives. It may run on the engine's I/O thread; it wakes the world's executor after each buffer so
// that a waiting test looks again.
class RecordingTap {
public:
    explicit RecordingTap(concurrency::Executor& wake) : wake_(wake) {}

    // The block captures this, so the tap must outlive the engine's use of it. Each test that
    // installs one removes it before the tap leaves scope.
    AudioEngine::TapBlock block() {
        return [this](const AudioTapBuffer& buffer) {
            // Reads the flag before any other work, so only a call that starts after the test sets
            // removed is counted as late.
            if (removed.load())
                calledAfterRemoval.store(true);
            {
                std::lock_guard lock(mutex_);
                formats_.insert({buffer.format.sampleRate, buffer.format.channelCount});
                threads_.insert(std::this_thread::get_id());
                for (std::size_t channel = 0; channel < buffer.channels.size(); ++channel) {
                    // Channel vectors grow to the widest buffer seen, and each is extended by
                    // frameLength samples.
                    if (samples_.size() <= channel)
                        samples_.resize(channel + 1);
                    samples_[channel].insert(samples_[channel].end(), buffer.channels[channel],
                                             buffer.channels[channel] + buffer.frameLength);
                }
            }
            buffers_.fetch_add(1);
            wake_.post([] {});
        };
    }

    std::atomic<bool> removed{false};
    std::atomic<bool> calledAfterRemoval{false};

    std::size_t buffers() const { return buffers_.load(); }
    std::size_t frames() const {
        std::lock_guard lock(mutex_);
        return samples_.empty() ? 0 : samples_[0].size();
    }
    std::vector<std::vector<float>> samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::set<std::pair<double, std::uint32_t>> formats() const {
        std::lock_guard lock(mutex_);
        return formats_;
    }
    std::size_t threadCount() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    concurrency::Executor& wake_;
    mutable std::mutex mutex_;
    std::vector<std::vector<float>> samples_;
    std::set<std::pair<double, std::uint32_t>> formats_;
    std::set<std::thread::id> threads_;
    std::atomic<std::size_t> buffers_{0};
};

template <class World>
class AudioEngineContract : public ::testing::Test {
protected:
    World world;

    void SetUp() override {
        if (auto reason = world.unavailable())
            GTEST_SKIP() << *reason;
    }

    std::unique_ptr<AudioEngine> makeEngine() {
        auto engine = world.engines().makeEngine();
        // Uses EXPECT because ASSERT_* only works in functions returning void. A null engine marks
        // the test failed and is still returned.
        EXPECT_TRUE(engine);
        return engine;
    }
};

using AudioEngineImplementations = ::testing::Types<testsupport::SimAudioWorld, testsupport::LinuxAudioWorld>;
TYPED_TEST_SUITE(AudioEngineContract, AudioEngineImplementations, testsupport::ImplementationName);

TYPED_TEST(AudioEngineContract, TheInputNodeHasTheFormatOfTheSystemDefaultInput) {
    auto engine = this->makeEngine();
    // The input format follows the system default input. After the world switches to line and runs
    // its queued work, it becomes the line's rate with two channels.
    EXPECT_EQ(engine->inputFormat(), (AudioStreamFormat{testsupport::kWorldMicrophoneRate, 1}));
    this->world.makeDefaultInput("line");
    this->world.runQueued();
    EXPECT_EQ(engine->inputFormat(), (AudioStreamFormat{testsupport::kWorldLineRate, 2}));
    EXPECT_TRUE(engine->canDeliverFloat({testsupport::kWorldLineRate, 2}));
    // Zero channels, a zero rate and a NaN rate are all refused, and so is a tap in a zero-rate
    // format.
    EXPECT_FALSE(engine->canDeliverFloat({testsupport::kWorldLineRate, 0}));
    EXPECT_FALSE(engine->canDeliverFloat({0, 1}));
    EXPECT_FALSE(engine->canDeliverFloat({std::nan(""), 1}));
    EXPECT_FALSE(engine->installTap(1024, {0, 1}, [](const AudioTapBuffer&) {}));
}

TYPED_TEST(AudioEngineContract, EnginesAreNumberedAfreshAndAFreshEngineIsNotRunning) {
    auto first = this->makeEngine();
    auto second = this->makeEngine();
    // Identities start above zero and grow with each engine made, so the second engine's is larger
    // than the first's.
    EXPECT_GT(first->identity(), 0u);
    EXPECT_GT(second->identity(), first->identity());
    EXPECT_FALSE(second->isRunning());
}

TYPED_TEST(AudioEngineContract, ARunningEngineDeliversTheDefaultInputToItsTapOnOneIoThreadUntilTheTapGoes) {
    auto engine = this->makeEngine();
    RecordingTap tap(this->world.executor());
    const AudioStreamFormat format{testsupport::kWorldMicrophoneRate, 1};
    ASSERT_TRUE(engine->installTap(1024, format, tap.block()));
    engine->prepare();
    ASSERT_TRUE(engine->start().has_value());
    EXPECT_TRUE(engine->isRunning());
    // Frames in one second. The wait below stops at half of that, for example 24000 frames at
    // 48000 Hz.
    const auto second = static_cast<std::size_t>(testsupport::kWorldMicrophoneRate);
    ASSERT_TRUE(this->world.runUntil([&] { return tap.frames() >= second / 2; }));
    engine->removeTap();
    // Set only after removeTap returns, so any tap call from this point on is a call after
    // removal.
    tap.removed.store(true);
    engine->stop();
    EXPECT_FALSE(engine->isRunning());

    auto samples = tap.samples().at(0);
    // Trims to exactly half a second, so the crossing count does not depend on how many frames the
    // last buffer carried. A sine at frequency f crosses zero 2f times a second, so this half
    // second gives about f crossings; that is why the count is compared with the frequency itself.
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
    EXPECT_EQ(tap.formats(), (std::set<std::pair<double, std::uint32_t>>{{testsupport::kWorldMicrophoneRate, 1}}));
    EXPECT_EQ(tap.threadCount(), 1u);

    const auto before = tap.buffers();
    // settle lets the world run on. An unchanged buffer count shows that the removed tap receives
    // nothing more.
    this->world.settle();
    EXPECT_EQ(tap.buffers(), before);
    EXPECT_FALSE(tap.calledAfterRemoval.load());
}

TYPED_TEST(AudioEngineContract, AStoppedAndResetEngineStartsAgain) {
    auto engine = this->makeEngine();
    RecordingTap tap(this->world.executor());
    ASSERT_TRUE(engine->installTap(512, {testsupport::kWorldMicrophoneRate, 1}, tap.block()));
    ASSERT_TRUE(engine->start().has_value());
    engine->stop();
    // After stop and reset, the same engine, with its tap still installed, must start and deliver
    // again.
    engine->reset();
    EXPECT_FALSE(engine->isRunning());
    ASSERT_TRUE(engine->start().has_value());
    EXPECT_TRUE(engine->isRunning());
    ASSERT_TRUE(this->world.runUntil([&] { return tap.buffers() >= 2; }));
    engine->removeTap();
    engine->stop();
}

TYPED_TEST(AudioEngineContract, ARunningEngineNamesItselfWhenItsInputDeviceChanges) {
    auto engine = this->makeEngine();
    auto idle = this->makeEngine();
    std::vector<std::optional<AudioEngineIdentity>> notices;
    std::vector<std::optional<AudioEngineIdentity>> idleNotices;
    auto subscription = engine->observeConfigurationChanges(
        this->world.executor(), [&](std::optional<AudioEngineIdentity> poster) { notices.push_back(poster); });
    auto idleSubscription = idle->observeConfigurationChanges(
        this->world.executor(), [&](std::optional<AudioEngineIdentity> poster) { idleNotices.push_back(poster); });
    RecordingTap tap(this->world.executor());
    ASSERT_TRUE(engine->installTap(1024, {testsupport::kWorldMicrophoneRate, 1}, tap.block()));
    ASSERT_TRUE(engine->start().has_value());
    ASSERT_TRUE(this->world.runUntil([&] { return tap.buffers() >= 1; }));

    this->world.makeDefaultInput("line");
    ASSERT_TRUE(this->world.runUntil([&] { return !notices.empty(); }));
    // The notice carries the identity of the engine whose input changed. The idle engine, never
    // started, hears nothing.
    EXPECT_EQ(notices.front(), engine->identity());
    EXPECT_TRUE(idleNotices.empty());

    engine->removeTap();
    engine->stop();
    subscription.reset();
    notices.clear();
    this->world.makeDefaultInput("microphone");
    this->world.settle();
    EXPECT_TRUE(notices.empty());
}

} // namespace
} // namespace orvane::platform
