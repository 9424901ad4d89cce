/*
 * Runs one typed suite against a simulated player factory and a PulseAudio-backed one, each
 * wrapped in a world that builds the factory and delivers the player's reports to the test's
 * thread. The fixture skips every test when its world reports a reason it cannot run, then writes
 * the tone file the player reads. Tests drive a player through play, pause, stop and destruction.
 * Each check on reports is made only after the world has run delivery (runUntil, playToTheEnd,
 * settle), because a player reports its start and end later, never from inside the call.
 */
#include "ContractTesting.h"

#include "platform/linux/media/PulseAudioPlayer.h"
#include "platform/sim/SimAudioPlayer.h"
#include "platform/sim/SimLog.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

// Length of the test tone; the Linux settle derives its wait from it: 0.25 s is 250 ms, plus 300
// ms, so 550 ms.
constexpr double kContractAudioSeconds = 0.25;

// The simulated player: it decodes nothing, so the end of a file is reached when the world says so.
struct SimAudioPlayerWorld {
    // ImplementationName turns this into the instantiation's name.
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    // Built on the virtual main executor, so the player's reports run only while the test runs
    // virtual time.
    platform::sim::SimAudioPlayerFactory factory{time.main()};

    std::optional<std::string> unavailable() const { return std::nullopt; }
    platform::AudioPlayerFactory& players() { return factory; }
    // Runs what is queued without advancing virtual time, then answers `done`; a false answer
    // means queued work alone could not bring the awaited report.
    bool runUntil(const std::function<bool()>& done) {
        time.runUntilIdle();
        return done();
    }
    // A false answer from finishPlaying fails the wait at once, without looking for the end
    // report.
    bool playToTheEnd(const std::function<bool()>& ended) {
        time.runUntilIdle();
        if (!factory.finishPlaying())
            return false;
        return runUntil(ended);
    }
    // The next player's start is refused as a file that is no audio would be.
    void refuseNextStart(const std::filesystem::path&) {
        // The path is unused here: the factory itself is armed, with the same code the refusal
        // test expects.
        factory.refuseNextStart(platform::AudioPlayerErrorCode::unsupportedFormat);
    }
    // Runs what a player may still deliver once it no longer plays.
    void settle() { time.runUntilIdle(); }
};

// A private sound server with a null sink as its default output; the player's reports reach the test's thread.
struct LinuxAudioPlayerWorld {
    static constexpr std::string_view kName = "Linux";
    // Null when the daemon failed to start; unavailable() then answers with `failure`.
    std::unique_ptr<PulseAudioDaemon> daemon;
    std::string failure;
    // Player reports queued here run only inside runUntil or settle on the test's thread.
    TestThreadExecutor main;
    platform::sim::SimLog log;
    // Left empty when the daemon did not start; players() dereferences it, so it is reached only
    // after SetUp has skipped such tests.
    std::optional<platform::linux_host::PulseAudioPlayerFactory> factory;

    LinuxAudioPlayerWorld() {
        // The null sink at 48 kHz stereo is made the default, so real playback needs no sound
        // hardware.
        auto started = PulseAudioDaemon::start(
            {"load-module module-null-sink sink_name=speaker rate=48000 channels=2", "set-default-sink speaker"});
        if (!started) {
            failure = started.error();
            return;
        }
        daemon = std::move(*started);
        // The factory talks only to this private daemon, through its server address.
        factory.emplace(main, platform::Logger(log, "com.varnel.dictation.dev", "audio"),
                        platform::linux_host::PulseAudioPlayerFactory::Options{.server = daemon->server()});
    }

    std::optional<std::string> unavailable() const {
        return daemon ? std::nullopt : std::optional<std::string>("no PulseAudio daemon: " + failure);
    }
    platform::AudioPlayerFactory& players() { return *factory; }
    // Bounded by kRealWaitLimit; a false answer means the report never came within it.
    bool runUntil(const std::function<bool()>& done) { return main.runUntil(done, kRealWaitLimit); }
    // Real playback ends by itself once the file is played, so this is only a wait.
    bool playToTheEnd(const std::function<bool()>& ended) { return runUntil(ended); }
    // The real player refuses what is no audio: the file becomes text.
    void refuseNextStart(const std::filesystem::path& audio) { writeFile(audio, "not audio at all\n"); }
    // Longer than the whole file would take to play.
    void settle() {
        (void)main.runUntil([] { return false; },
                            std::chrono::milliseconds(static_cast<int>(kContractAudioSeconds * 1000) + 300));
    }
};

// What a player reported, in order.
struct AudioPlayerContractReports {
    // Counts start reports; every test expects at most one.
    int started = 0;
    // Each end report in arrival order; a second entry would show a duplicate end.
    std::vector<platform::AudioPlaybackEnding> ended;
    // Set when a start arrives while an end is already recorded; the stop test expects it to stay
    // false.
    bool startedAfterEnd = false;

    // The handlers capture `this`, so the reports object must outlive every delivery; the
    // destruction test declares it outside the player's scope for that reason.
    platform::AudioPlaybackHandlers handlers() {
        return {.started =
                    [this] {
                        ++started;
                        startedAfterEnd = startedAfterEnd || !ended.empty();
                    },
                .ended = [this](const platform::AudioPlaybackEnding& ending) { ended.push_back(ending); }};
    }
};

template <class World>
class AudioPlayerContract : public ::testing::Test {
protected:
    // Skipping here means a world without its daemon never reaches players().
    void SetUp() override {
        if (auto reason = world_.unavailable())
            GTEST_SKIP() << *reason;
    }

    platform::AudioPlayerFactory& factory() { return world_.players(); }

    // The fixture holds at most one descriptor: opening a new file closes the last. A failed open
    // yields -1, which is handed to makePlayer as it is.
    int openFile(const std::filesystem::path& path) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return descriptor_;
    }
    // A short tone as a dictation's audio.
    std::filesystem::path writeAudioFile() {
        const auto path = directory_.path() / "audio.wav";
        // Writes a 0.25 s tone sweeping from 440 Hz to 880 Hz as a 16000 Hz wave file under the
        // temporary folder.
        writeWaveFile(path, linearChirp(16000, kContractAudioSeconds, 440, 880, 0.3f), 16000);
        return path;
    }
    int openAudioFile() { return openFile(writeAudioFile()); }
    // Closes the last descriptor opened; -1 means none is open.
    ~AudioPlayerContract() override {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    // Declared before the world, so the folder and its files outlive the players the world's
    // factory made.
    TemporaryDirectory directory_;
    World world_;
    int descriptor_ = -1;
};

using AudioPlayerImplementations = ::testing::Types<SimAudioPlayerWorld, LinuxAudioPlayerWorld>;
// Every test runs once per world, named "Sim" and "Linux".
TYPED_TEST_SUITE(AudioPlayerContract, AudioPlayerImplementations, ImplementationName);

TYPED_TEST(AudioPlayerContract, AFolderOrAClosedDescriptorMakesNoPlayer) {
    // A directory opens as a readable descriptor but holds no audio; makePlayer must refuse it as
    // an unreadable file.
    const int folder = ::open(this->directory_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    try {
        (void)this->factory().makePlayer(folder);
        ADD_FAILURE() << "a folder was accepted";
    } catch (const platform::AudioPlayerError& error) {
        EXPECT_EQ(error.code(), platform::AudioPlayerErrorCode::unreadableFile);
    }
    ::close(folder);
    // The same number, now closed, must also be refused; any error code passes.
    EXPECT_THROW((void)this->factory().makePlayer(folder), platform::AudioPlayerError);
}

TYPED_TEST(AudioPlayerContract, AnEmptyFileMakesNoPlayer) {
    const auto path = this->directory_.path() / "empty.m4a";
    // A readable file with no bytes: the expected refusal is an unsupported format, not an
    // unreadable file, and it comes from makePlayer itself.
    writeFile(path, "");
    try {
        (void)this->factory().makePlayer(this->openFile(path));
        ADD_FAILURE() << "an empty file was accepted";
    } catch (const platform::AudioPlayerError& error) {
        EXPECT_EQ(error.code(), platform::AudioPlayerErrorCode::unsupportedFormat);
    }
}

// A press answers at once; the start follows, then, after a pause and a resume, the end once. A player plays once.
TYPED_TEST(AudioPlayerContract, PlaybackReportsItsStartAndThenItsEndOnce) {
    auto player = this->factory().makePlayer(this->openAudioFile());
    AudioPlayerContractReports reports;
    player->setHandlers(reports.handlers());
    // play answers true at once and the player counts as playing before any report has arrived.
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(reports.started, 0) << "the start is reported later, never from inside play";
    // The start must arrive before the pause; ASSERT stops the test if it never does.
    ASSERT_TRUE(this->world_.runUntil([&] { return reports.started > 0; }));
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    // Playing again after a pause resumes and must answer true.
    EXPECT_TRUE(player->play());
    ASSERT_TRUE(this->world_.playToTheEnd([&] { return !reports.ended.empty(); }));
    // Gives a duplicate end or a second start time to arrive, so the counts below would catch it.
    this->world_.settle();
    ASSERT_EQ(reports.ended.size(), 1u);
    EXPECT_EQ(reports.ended[0].kind, platform::AudioPlaybackEnding::Kind::drained);
    EXPECT_EQ(reports.started, 1);
    EXPECT_FALSE(player->isPlaying());
    // A player plays once: after it has drained, play answers false.
    EXPECT_FALSE(player->play());
}

// A stop, before or after the start, ends the playback at once and is its one report.
TYPED_TEST(AudioPlayerContract, AStopIsTheOneEndReported) {
    // Runs the same checks with the stop given before the start report and after it.
    for (const bool waitForTheStart : {false, true}) {
        SCOPED_TRACE(waitForTheStart ? "after the start" : "while starting");
        auto player = this->factory().makePlayer(this->openAudioFile());
        AudioPlayerContractReports reports;
        player->setHandlers(reports.handlers());
        EXPECT_TRUE(player->play());
        if (waitForTheStart) {
            ASSERT_TRUE(this->world_.runUntil([&] { return reports.started > 0; }));
        }
        // stop ends the playback synchronously: isPlaying and play answer false at once, though
        // the end report is still to come.
        player->stop();
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(player->play());
        EXPECT_TRUE(reports.ended.empty()) << "the end is reported later, never from inside stop";
        // Only now is the end delivered; it must be a single `stopped`.
        this->world_.settle();
        ASSERT_EQ(reports.ended.size(), 1u);
        EXPECT_EQ(reports.ended[0].kind, platform::AudioPlaybackEnding::Kind::stopped);
        EXPECT_FALSE(reports.startedAfterEnd);
        // Stopped while starting, no start is ever reported; stopped after, exactly one.
        EXPECT_EQ(reports.started, waitForTheStart ? 1 : 0);
    }
}

// What will not play is refused after the press, as the one report, and never starts.
TYPED_TEST(AudioPlayerContract, AStartRefusedIsReportedOnceWithItsCode) {
    // The tone is written first; the Linux world then overwrites it with text, while the simulated
    // world arms its factory.
    const auto audio = this->writeAudioFile();
    this->world_.refuseNextStart(audio);
    // makePlayer still accepts the file: this refusal comes after play, as an end report, unlike
    // the empty file's.
    auto player = this->factory().makePlayer(this->openFile(audio));
    AudioPlayerContractReports reports;
    player->setHandlers(reports.handlers());
    EXPECT_TRUE(player->play());
    // Waits for the refusal itself; play has answered true before it.
    ASSERT_TRUE(this->world_.runUntil([&] { return !reports.ended.empty(); }));
    this->world_.settle();
    ASSERT_EQ(reports.ended.size(), 1u);
    EXPECT_EQ(reports.ended[0].kind, platform::AudioPlaybackEnding::Kind::refused);
    EXPECT_EQ(reports.ended[0].refusal, platform::AudioPlayerErrorCode::unsupportedFormat);
    // A refused playback never reports a start.
    EXPECT_EQ(reports.started, 0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->play());
}

// The player is destroyed while it plays, so neither its start nor its end may reach the handlers
// afterwards.
TYPED_TEST(AudioPlayerContract, APlayerGoneBeforeItsEndReportsNothing) {
    AudioPlayerContractReports reports;
    {
        auto player = this->factory().makePlayer(this->openAudioFile());
        player->setHandlers(reports.handlers());
        EXPECT_TRUE(player->play());
    }
    // Runs everything the destroyed player might still have queued before the counts are checked.
    this->world_.settle();
    EXPECT_EQ(reports.started, 0);
    EXPECT_TRUE(reports.ended.empty());
}

} // namespace
} // namespace orvane::testsupport
