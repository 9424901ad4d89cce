/*
 * Tests how the history store plays an entry's audio through the simulated player factory. Each
 * playEntry press starts a new player on the entry's file, stops the one already playing, or
 * switches from one entry to another, and the published playing, starting and failed fields show
 * the outcome. Reports from a player, such as its start, its end or a failure, reach the store
 * only when time_.runUntilIdle() runs, so many checks are made both before and after it.
 */
#include "HistoryStoreTestSupport.h"

#include "orvane/history/HistoryDeletionError.h"

#include <fcntl.h>

namespace orvane::testsupport {
namespace {

class DictationHistoryStorePlaybackTest : public HistoryStoreFixture {
protected:
    void SetUp() override {
        putHistoryEntry(historyStoreEntry(1, "первая", 32, 1));
        putHistoryEntry(historyStoreEntry(2, "вторая", 48, 2));
        // The third argument is the audio size (entry 1's player sees 32 bytes), so entry 3 has no
        // audio and serves as the entry without sound.
        putHistoryEntry(historyStoreEntry(3, "без звука", 0, 3));
        mountAndLoad();
        for (const auto& entry : store_.published().entries.get()) {
            // Keyed by the id's last byte, so entries_[n] is the entry written with number n and
            // matches outboxRequestID(n).
            entries_[entry.id.bytes[15]] = entry;
        }
    }
    std::optional<platform::Uuid> playing() const { return store_.published().playingEntryID.get(); }
    bool starting() const { return store_.published().playbackStarting.get(); }
    std::optional<platform::Uuid> failed() const { return store_.published().playbackFailedEntryID.get(); }
    // fcntl(F_GETFD) fails with -1 on a closed descriptor, which lets the tests check that the
    // store closed the audio file.
    static bool playbackDescriptorOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

    std::map<int, DictationHistoryEntry> entries_;
};

TEST_F(DictationHistoryStorePlaybackTest, PlayingAnEntryReadsItsCheckedFileAndPressingAgainStopsIt) {
    store_.playEntry(entries_[1]);
    // The press answers at once: the row shows the start until the player reports that the audio plays.
    EXPECT_EQ(playing(), outboxRequestID(1));
    EXPECT_TRUE(starting());
    ASSERT_EQ(players_.players().size(), 1u);
    const auto& first = *players_.players()[0];
    EXPECT_EQ(first.fileSize, 32u);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"play"}));
    const int descriptor = first.descriptor;
    EXPECT_TRUE(playbackDescriptorOpen(descriptor));
    // Delivers the player's start report, which clears the starting flag while the entry stays
    // playing.
    time_.runUntilIdle();
    EXPECT_EQ(playing(), outboxRequestID(1));
    EXPECT_FALSE(starting());

    // A second press on the playing entry pauses and destroys its player and closes the file,
    // rather than restarting it.
    store_.playEntry(entries_[1]);
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_EQ(first.calls.back(), "pause");
    EXPECT_TRUE(first.destroyed);
    EXPECT_FALSE(playbackDescriptorOpen(descriptor));

    // Pressing again starts from the beginning with a new player.
    store_.playEntry(entries_[1]);
    // The earlier player is not reused; a fresh one is created for the restart.
    EXPECT_EQ(players_.players().size(), 2u);
    EXPECT_EQ(playing(), outboxRequestID(1));
}

TEST_F(DictationHistoryStorePlaybackTest, SwitchingStopsTheFirstBeforeTheSecondAndAMissingFilePlaysNothing) {
    store_.playEntry(entries_[1]);
    // Switching entries ends player 0 with "stop" before player 1 starts on entry 2.
    store_.playEntry(entries_[2]);
    EXPECT_EQ(playing(), outboxRequestID(2));
    EXPECT_EQ(players_.players()[0]->calls.back(), "stop");

    // With entry 1's audio file gone, the press still stops player 1 but creates no player,
    // records entry 1 as failed and logs once.
    fs::remove(historyDirectory() / outboxName(1, ".m4a"));
    store_.playEntry(entries_[1]);
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_FALSE(starting());
    EXPECT_EQ(failed(), outboxRequestID(1));
    EXPECT_EQ(players_.players()[1]->calls.back(), "stop");
    EXPECT_EQ(players_.players().size(), 2u);
    EXPECT_EQ(log_.count("History playback failed"), 1u);
    // The stop of the second playback reports later and changes nothing shown.
    time_.runUntilIdle();
    EXPECT_EQ(failed(), outboxRequestID(1));
    EXPECT_EQ(log_.count("History playback failed"), 1u);
    // The next press clears the failure.
    store_.playEntry(entries_[2]);
    EXPECT_EQ(failed(), std::nullopt);
}

TEST_F(DictationHistoryStorePlaybackTest, AnEntryWithoutAudioIsIgnoredWhileAnotherPlays) {
    store_.playEntry(entries_[1]);
    // Entry 3 has no audio, so the press is dropped: entry 1 keeps playing and no second player is
    // made.
    store_.playEntry(entries_[3]);
    EXPECT_EQ(playing(), outboxRequestID(1));
    EXPECT_EQ(players_.players().size(), 1u);
}

TEST_F(DictationHistoryStorePlaybackTest, TheEndOfTheAudioClearsThePlayingEntryAndClosesTheFile) {
    store_.playEntry(entries_[2]);
    const int descriptor = players_.players()[0]->descriptor;
    // Ends the current player's audio, and must succeed for the test to go on.
    ASSERT_TRUE(players_.finishPlaying());
    EXPECT_EQ(playing(), outboxRequestID(2)); // the report arrives on a later turn
    time_.runUntilIdle();
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_FALSE(playbackDescriptorOpen(descriptor));
}

TEST_F(DictationHistoryStorePlaybackTest, AFinishReportOfAReplacedPlayerIsIgnored) {
    store_.playEntry(entries_[1]);
    // Entry 1's finish report is queued but not yet delivered when entry 2 replaces it, so
    // delivering it must leave entry 2 playing.
    ASSERT_TRUE(players_.finishPlaying());
    store_.playEntry(entries_[2]);
    time_.runUntilIdle();
    EXPECT_EQ(playing(), outboxRequestID(2));
}

TEST_F(DictationHistoryStorePlaybackTest, StoppingIsSafeToRepeatAndDeletingThePlayingEntryStopsIt) {
    // Stopping with nothing playing does nothing, even when repeated.
    store_.stopPlayback();
    store_.stopPlayback();
    EXPECT_EQ(playing(), std::nullopt);
    store_.playEntry(entries_[2]);
    // Deleting the entry that is playing stops its player.
    finish(store_.deleteEntry(entries_[2], lease()));
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_EQ(players_.players()[0]->calls.back(), "stop");
}

TEST_F(DictationHistoryStorePlaybackTest, APlayerThatCannotReadTheFileLeavesNothingPlaying) {
    // The player fails as it is made, so the failure shows at once, without waiting for
    // runUntilIdle.
    players_.failNextPlayer(platform::AudioPlayerErrorCode::unsupportedFormat);
    store_.playEntry(entries_[1]);
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_EQ(failed(), outboxRequestID(1));
    EXPECT_EQ(log_.count("History playback failed"), 1u);
}

// Every way a playback ends clears the row, and each way but the audio's own end shows the failure on it.
TEST_F(DictationHistoryStorePlaybackTest, EveryEndingClearsTheRowAndFailuresShowOnIt) {
    using Kind = platform::AudioPlaybackEnding::Kind;
    // Each row gives a way to end playback and whether that way counts as a failure.
    const struct {
        const char* name;
        std::function<void(platform::sim::SimAudioPlayerFactory&)> end;
        bool fails;
    } endings[] = {
        {"drained", [](auto& players) { ASSERT_TRUE(players.finishPlaying()); }, false},
        {"server gone",
         [](auto& players) { ASSERT_TRUE(players.endPlaying(platform::AudioPlaybackEnding::of(Kind::serverGone))); },
         true},
        {"stream failed",
         [](auto& players) {
             ASSERT_TRUE(players.endPlaying(platform::AudioPlaybackEnding::of(Kind::streamFailed, "damaged")));
         },
         true},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        // Every round plays entry 2 on a new player. The press also clears any failure left by the
        // previous round, so each round's expectation stands on its own.
        store_.playEntry(entries_[2]);
        time_.runUntilIdle();
        ASSERT_EQ(playing(), outboxRequestID(2));
        ASSERT_FALSE(starting());
        // Taken before the ending so the test can check afterwards that this round's file was
        // closed.
        const int descriptor = players_.players().back()->descriptor;
        ending.end(players_);
        time_.runUntilIdle();
        EXPECT_EQ(playing(), std::nullopt);
        EXPECT_FALSE(playbackDescriptorOpen(descriptor));
        EXPECT_EQ(failed(), ending.fails ? std::optional(outboxRequestID(2)) : std::nullopt);
    }

    // A start the player refuses never shows as playing.
    players_.refuseNextStart(platform::AudioPlayerErrorCode::tooLong);
    store_.playEntry(entries_[1]);
    EXPECT_TRUE(starting());
    time_.runUntilIdle();
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_FALSE(starting());
    EXPECT_EQ(failed(), outboxRequestID(1));

    // A stop clears the failure with the rest.
    store_.stopPlayback();
    EXPECT_EQ(failed(), std::nullopt);
}

} // namespace
} // namespace orvane::testsupport
