#include "HistoryStoreTestSupport.h"

#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/linux/media/PulseAudioPlayer.h"
#include "tests/support/PlaybackRecording.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/TestThreadExecutor.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

constexpr int kEntryAudioRate = 16000;
constexpr double kEntryAudioSeconds = 1.0;
constexpr auto kEntryPlaybackLimit = std::chrono::seconds(10);

// The history on the Linux player: a private sound server whose default output is a null sink, its monitor recorded
// by parec. The store lives on virtual time; the player's end report reaches the test's thread, the store's main
// thread, through an executor of its own.
class DictationHistoryStoreOnSoundServerTest : public HistoryStoreFixture {
protected:
    void SetUp() override {
        auto started = PulseAudioDaemon::start(
            {"load-module module-null-sink sink_name=speaker rate=48000 channels=2", "set-default-sink speaker"});
        if (!started)
            GTEST_SKIP() << "no PulseAudio daemon: " << started.error();
        daemon_ = std::move(*started);
        soundPlayers_.emplace(playerReports_, platform::Logger(log_, "app", "audio"),
                              platform::linux_host::PulseAudioPlayerFactory::Options{.server = daemon_->server()});
        linuxStore_.emplace(time_, services_, boundary_, crypto_, defaults_, platform::Logger(log_, "app", "cloud"),
                            *soundPlayers_, storeConfiguration());
    }
    void TearDown() override {
        if (linuxStore_)
            linuxStore_->stopPlayback();
        time_.runUntilIdle();
    }

    // An entry whose audio is the sweep as the application records it (AAC in M4A).
    DictationHistoryEntry entryWithAudio(std::uint8_t n, double seconds = kEntryAudioSeconds) {
        const auto path = temporary_.path() / "sweep.m4a";
        const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        platform::linux_host::LibavAacFileWriter().writeFile(descriptor,
                                                             linearChirp(kEntryAudioRate, seconds, 300, 3000, 0.5f),
                                                             {.sampleRate = kEntryAudioRate, .channelCount = 1});
        ::close(descriptor);
        const std::string audio = readFile(path);
        auto entry = historyStoreEntry(n, "запись со звуком", audio.size(), n);
        putHistoryEntry(entry);
        writeFile(historyDirectory() / outboxName(n, ".m4a"), audio);
        return entry;
    }
    // Mounts the history with the entries written so far and hands back entry `n` as loaded.
    DictationHistoryEntry loaded(std::uint8_t n) {
        EXPECT_TRUE(linuxStore_->mountNamespace(kNamespace));
        time_.runUntilIdle();
        for (const auto& entry : linuxStore_->published().entries.get())
            if (entry.id == outboxRequestID(n))
                return entry;
        ADD_FAILURE() << "entry " << int(n) << " did not load";
        return {};
    }
    std::optional<platform::Uuid> playingEntry() const { return linuxStore_->published().playingEntryID.get(); }
    bool starting() const { return linuxStore_->published().playbackStarting.get(); }
    std::optional<platform::Uuid> failedEntry() const { return linuxStore_->published().playbackFailedEntryID.get(); }
    // Runs the player's reports and what they post to the store until `done` holds.
    bool until(const std::function<bool()>& done) {
        return playerReports_.runUntil(
            [&] {
                time_.runUntilIdle();
                return done();
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(kEntryPlaybackLimit));
    }
    bool untilNothingPlays() {
        return until([&] { return !playingEntry(); });
    }

    std::unique_ptr<PulseAudioDaemon> daemon_;
    TestThreadExecutor playerReports_;
    std::optional<platform::linux_host::PulseAudioPlayerFactory> soundPlayers_;
    std::optional<DictationHistoryStore> linuxStore_;
};

TEST_F(DictationHistoryStoreOnSoundServerTest, AnEntryPlaysOnTheSpeakerAndItsRowStopsShowingPlayingAtTheEnd) {
    entryWithAudio(1);
    const auto entry = loaded(1);
    auto recording = MonitorRecording::start(*daemon_, "speaker.monitor", kEntryAudioRate);
    ASSERT_TRUE(recording) << recording.error();

    linuxStore_->playEntry(entry);
    EXPECT_EQ(playingEntry(), entry.id);
    EXPECT_TRUE(starting());
    ASSERT_TRUE(until([&] { return !starting(); }));
    EXPECT_EQ(playingEntry(), entry.id);
    ASSERT_TRUE(untilNothingPlays());
    EXPECT_EQ(failedEntry(), std::nullopt);
    ASSERT_TRUE((*recording)->recordFurther(0.3, kEntryPlaybackLimit));
    const auto heard = (*recording)->finish();
    const auto span = audibleSpan(heard, 0.1f);
    ASSERT_TRUE(span) << "the speaker stayed silent";
    EXPECT_NEAR(static_cast<double>(span->second - span->first + 1) / kEntryAudioRate, kEntryAudioSeconds, 0.05);
    EXPECT_EQ(log_.count("History playback failed"), 0u);
}

TEST_F(DictationHistoryStoreOnSoundServerTest, ADamagedEntryIsLoggedAndPlaysNothing) {
    auto entry = entryWithAudio(2);
    // The file keeps its size, so the store takes it for the entry's audio; its content is no longer audio.
    const auto file = historyDirectory() / outboxName(2, ".m4a");
    std::string bytes = readFile(file);
    for (std::size_t i = bytes.size() / 4; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131);
    writeFile(file, bytes);
    entry = loaded(2);

    // The check runs off the main thread: the row shows the start, then the failure.
    linuxStore_->playEntry(entry);
    EXPECT_TRUE(starting());
    ASSERT_TRUE(untilNothingPlays());
    EXPECT_EQ(failedEntry(), entry.id);
    EXPECT_EQ(log_.count("History playback failed"), 1u);
    EXPECT_TRUE(log_.contains("audio_player_refused"));
}

// The sound server going away mid-playback ends it: the row shows the failure, not a pause over silence.
TEST_F(DictationHistoryStoreOnSoundServerTest, TheServerGoingAwayMidPlaybackShowsTheFailure) {
    // Long enough that it still plays however slowly the test gets to stop the server.
    entryWithAudio(3, 30);
    const auto entry = loaded(3);
    linuxStore_->playEntry(entry);
    ASSERT_TRUE(until([&] { return !starting(); }));
    ASSERT_EQ(playingEntry(), entry.id);
    daemon_.reset();
    ASSERT_TRUE(untilNothingPlays());
    EXPECT_EQ(failedEntry(), entry.id);
    EXPECT_EQ(log_.count("History playback failed"), 1u);
}

} // namespace
} // namespace orvane::testsupport
