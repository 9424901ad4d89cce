// Pause and play asked for at any moment of a playback's start, against a real sound server: the file may still be
// being checked, the server connected or the stream created when the ask comes. Whatever the moment, the playback
// follows the owner's last ask: one resumed plays to its end, one paused holds its place until it is stopped.

#include "platform/linux/media/PulseAudioPlayer.h"
#include "platform/sim/SimLog.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;
using StartSweepClock = std::chrono::steady_clock;

constexpr int kStartSweepFileRate = 16000;
// Resumed playbacks are waited for to their end, so they are short; a paused one still holds most of its audio
// however late in the sweep its pause comes.
constexpr double kStartSweepResumedSeconds = 0.15;
constexpr double kStartSweepPausedSeconds = 0.8;
constexpr auto kStartSweepWaitLimit = 30s; // a guard against a hang, not a measure
// Each moment keeps two playbacks, each a client of the server, until its batch is checked; the server takes 64
// clients at most.
constexpr int kStartSweepMomentsPerBatch = 16;
constexpr int kStartSweepBatches = 5;

// One playback and what it reported.
struct StartSweepPlayback {
    std::unique_ptr<AudioPlayer> player;
    std::string moment; // when the last ask came, for failure messages
    int started = 0;
    std::vector<AudioPlaybackEnding> ended;
};

// A playback stream as the sound server lists it.
struct StartSweepServerStream {
    int index = -1;
    int channels = 0;
    bool corked = false;
    long bufferMicroseconds = -1;
};

class PulseAudioPlayerAskedWhileStarting : public ::testing::Test {
public:
    void SetUp() override {
        // The speaker takes back nothing it has rendered, as Bluetooth and network outputs do not either: a drain is
        // then reported as soon as the audio has played, not only once the null sink's two seconds of render-ahead can
        // no longer be taken back.
        auto started = testsupport::PulseAudioDaemon::start({
            "load-module module-null-sink sink_name=speaker rate=48000 channels=2 norewinds=1",
            "set-default-sink speaker",
        });
        if (!started)
            GTEST_SKIP() << "no PulseAudio daemon: " << started.error();
        daemon_ = std::move(*started);
        factory_.emplace(main_, Logger(log_, "com.varnel.dictation.dev", "audio"),
                         PulseAudioPlayerFactory::Options{.server = daemon_->server()});
        // Paused playbacks play a stereo file and every other one a mono file, so that the server's list of streams
        // tells the paused ones apart.
        resumedFile_ = directory_.path() / "resumed.wav";
        testsupport::writeWaveFile(
            resumedFile_, testsupport::linearChirp(kStartSweepFileRate, kStartSweepResumedSeconds, 300, 3000, 0.5f),
            kStartSweepFileRate);
        const auto mono = directory_.path() / "paused-mono.wav";
        testsupport::writeWaveFile(
            mono, testsupport::linearChirp(kStartSweepFileRate, kStartSweepPausedSeconds, 300, 3000, 0.5f),
            kStartSweepFileRate);
        pausedFile_ = directory_.path() / "paused.wav";
        const auto stereo = testsupport::encodeWithFfmpeg(mono, pausedFile_, {"-ac", "2"});
        ASSERT_TRUE(stereo) << stereo.error();
    }

    // A press of play on a new player of `path`, its reports recorded.
    std::unique_ptr<StartSweepPlayback> press(const std::filesystem::path& path, std::string moment) {
        auto playback = std::make_unique<StartSweepPlayback>();
        playback->moment = std::move(moment);
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        playback->player = factory_->makePlayer(descriptor);
        ::close(descriptor);
        auto* reports = playback.get();
        playback->player->setHandlers(
            {.started = [reports] { ++reports->started; },
             .ended = [reports](const AudioPlaybackEnding& ending) { reports->ended.push_back(ending); }});
        EXPECT_TRUE(playback->player->play());
        return playback;
    }

    bool startedOrEnded(const std::vector<StartSweepPlayback*>& playbacks) {
        return main_.runUntil(
            [&] {
                return std::ranges::all_of(playbacks,
                                           [](auto* each) { return each->started > 0 || !each->ended.empty(); });
            },
            kStartSweepWaitLimit);
    }

    // How long a start takes on this machine now, from the press until the start is reported; the first one loads
    // libav as well and does not count. The playbacks go with the first batch's resumed ones.
    StartSweepClock::duration measureStart() {
        StartSweepClock::duration longest{};
        for (int round = 0; round < 3; ++round) {
            const auto pressed = StartSweepClock::now();
            resumed_.push_back(press(resumedFile_, "never paused"));
            EXPECT_TRUE(startedOrEnded({resumed_.back().get()}));
            if (round > 0)
                longest = std::max(longest, StartSweepClock::now() - pressed);
        }
        return longest;
    }

    // Both players pressed at once; one paused at once and resumed at the moment, the other paused at the moment:
    // `delay` after the press, or, without one, once the start is reported.
    void askAt(std::optional<StartSweepClock::duration> delay) {
        std::ostringstream moment;
        if (delay)
            moment << std::chrono::duration<double, std::milli>(*delay).count() << " ms after the press";
        else
            moment << "after the start was reported";
        const auto pressed = StartSweepClock::now();
        resumed_.push_back(press(resumedFile_, moment.str()));
        auto& resumed = *resumed_.back();
        resumed.player->pause();
        paused_.push_back(press(pausedFile_, moment.str()));
        auto& paused = *paused_.back();
        if (delay) {
            // The moment is the sweep's variable, not a wait for anything.
            std::this_thread::sleep_until(pressed + *delay);
        } else {
            EXPECT_TRUE(startedOrEnded({&resumed, &paused}));
        }
        EXPECT_TRUE(resumed.player->play());
        paused.player->pause();
        EXPECT_FALSE(paused.player->isPlaying());
        EXPECT_TRUE(startedOrEnded({&resumed, &paused})) << moment.str();
    }

    // The paused playbacks' streams on the server: the stereo ones listed after `after`.
    std::vector<StartSweepServerStream> pausedStreams(int after) {
        const auto listed = daemon_->pactl({"list", "sink-inputs"});
        EXPECT_TRUE(listed) << listed.error();
        std::vector<StartSweepServerStream> streams;
        std::istringstream lines(listed.value_or(""));
        for (std::string line; std::getline(lines, line);) {
            const auto value = [&](std::string_view key) -> std::optional<std::string> {
                const auto at = line.find(key);
                return at == std::string::npos ? std::nullopt : std::optional(line.substr(at + key.size()));
            };
            if (const auto index = value("Sink Input #"))
                streams.push_back({.index = std::stoi(*index)});
            else if (streams.empty())
                continue;
            else if (const auto format = value("Sample Specification: "))
                streams.back().channels = format->find(" 2ch ") != std::string::npos ? 2 : 1;
            else if (const auto corked = value("Corked: "))
                streams.back().corked = *corked == "yes";
            else if (const auto buffer = value("Buffer Latency: "))
                streams.back().bufferMicroseconds = std::stol(*buffer);
        }
        std::erase_if(streams, [&](const auto& stream) { return stream.channels != 2 || stream.index <= after; });
        return streams;
    }

    // Every resumed playback plays to its end; every paused one holds its place while another playback plays from its
    // start to its end, and a stop then ends it. `pausedStreamsBefore` is the last paused stream the server listed so
    // far (earlier batches' may linger a moment after their stop); this batch's last becomes it.
    void checkBatch(int& pausedStreamsBefore) {
        const auto unfinished = [&] {
            std::string moments;
            for (const auto& playback : resumed_)
                moments += playback->ended.empty() ? "\n  " + playback->moment : "";
            return moments;
        };
        EXPECT_TRUE(main_.runUntil([&] { return unfinished().empty(); }, kStartSweepWaitLimit))
            << "resumed playbacks that never ended:" << unfinished();
        for (const auto& playback : resumed_) {
            SCOPED_TRACE("resumed " + playback->moment);
            EXPECT_EQ(playback->started, 1);
            ASSERT_EQ(playback->ended.size(), 1u);
            EXPECT_EQ(playback->ended[0].kind, AudioPlaybackEnding::Kind::drained) << playback->ended[0].reason;
        }
        resumed_.clear();

        const auto before = pausedStreams(pausedStreamsBefore);
        auto witness = press(resumedFile_, "the witness");
        EXPECT_TRUE(main_.runUntil([&] { return !witness->ended.empty(); }, kStartSweepWaitLimit));
        const auto after = pausedStreams(pausedStreamsBefore);
        main_.runDueWork();
        EXPECT_EQ(witness->ended.size(), 1u);
        for (const auto& playback : paused_) {
            SCOPED_TRACE("paused " + playback->moment);
            EXPECT_EQ(playback->started, 1);
            EXPECT_TRUE(playback->ended.empty()) << playback->ended[0].reason;
            EXPECT_FALSE(playback->player->isPlaying());
        }
        EXPECT_EQ(after.size(), paused_.size());
        EXPECT_EQ(before.size(), after.size());
        for (const auto& stream : after) {
            SCOPED_TRACE("stream #" + std::to_string(stream.index));
            EXPECT_TRUE(stream.corked);
            EXPECT_GT(stream.bufferMicroseconds, 0);
            const auto earlier =
                std::ranges::find(before, stream.index, [](const StartSweepServerStream& each) { return each.index; });
            ASSERT_NE(earlier, before.end());
            EXPECT_EQ(earlier->bufferMicroseconds, stream.bufferMicroseconds) << "the paused stream played on";
        }

        for (const auto& playback : paused_)
            playback->player->stop();
        EXPECT_TRUE(main_.runUntil(
            [&] { return std::ranges::all_of(paused_, [](const auto& each) { return !each->ended.empty(); }); },
            kStartSweepWaitLimit));
        for (const auto& playback : paused_) {
            SCOPED_TRACE("paused " + playback->moment);
            ASSERT_EQ(playback->ended.size(), 1u);
            EXPECT_EQ(playback->ended[0].kind, AudioPlaybackEnding::Kind::stopped);
        }
        paused_.clear();
        for (const auto& stream : after)
            pausedStreamsBefore = std::max(pausedStreamsBefore, stream.index);
    }

    testsupport::TemporaryDirectory directory_;
    testsupport::TestThreadExecutor main_;
    sim::SimLog log_;
    std::unique_ptr<testsupport::PulseAudioDaemon> daemon_;
    std::optional<PulseAudioPlayerFactory> factory_;
    std::filesystem::path resumedFile_;
    std::filesystem::path pausedFile_;
    std::vector<std::unique_ptr<StartSweepPlayback>> resumed_;
    std::vector<std::unique_ptr<StartSweepPlayback>> paused_;
};

// The moments run from the press to a quarter longer than a start takes here, in steps spread over the batches, and
// each batch ends with a moment after the start was reported.
TEST_F(PulseAudioPlayerAskedWhileStarting, EveryResumedPlaybackPlaysToItsEndAndEveryPausedOneHoldsItsPlace) {
    const auto span = measureStart() * 5 / 4;
    constexpr int kMoments = kStartSweepMomentsPerBatch * kStartSweepBatches;
    int pausedStreamsSoFar = -1;
    for (int batch = 0; batch < kStartSweepBatches; ++batch) {
        for (int moment = batch; moment < kMoments; moment += kStartSweepBatches)
            askAt(span * moment / kMoments);
        askAt(std::nullopt);
        checkBatch(pausedStreamsSoFar);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace orvane::platform::linux_host
