/*
 * Checks the media-pause service with simulated desktop now-playing, where each query stays
 * pending until the test answers it. The fixture turns the option on and sets a playing item
 * before it builds the service. Timing cases set the order themselves. A resume can come before
 * the pause query is answered. Two presses can overlap, and the playing app can change between
 * pause and resume. Each case is checked through the pause and play counts, the pending queries
 * and the log lines.
 */
#include "orvane/capture/MediaPlaybackPauseService.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The tests match the service's log lines by exact text, so any rewording of these lines must be
// made here as well.
constexpr const char* kPausedLine = "media_pause: paused now-playing for dictation";
constexpr const char* kResumedLine = "media_pause: resumed now-playing after dictation";
constexpr const char* kFastTapLine = "media_pause: release beat the state query — skip pause (fast tap)";
constexpr const char* kChangedLine = "media_pause: now-playing app changed during dictation — leaving it alone";

class MediaPlaybackPauseServiceTest : public ::testing::Test {
protected:
    // The option is on and com.example.music is playing, so a default answer leads to a pause.
    MediaPlaybackPauseServiceTest() {
        defaults_ = *desktop_.preferences().openSuite("com.varnel.dictation.media-pause");
        EXPECT_TRUE(defaults_->set(MediaPlaybackPauseService::kEnabledKey, true));
        nowPlaying().setItem(platform::NowPlayingItem{true, "com.example.music"});
        service_ = MediaPlaybackPauseService::make(
            std::make_unique<MediaRemotePlaybackController>(desktop_.nowPlaying()), defaults_,
            platform::Logger(desktop_.log(), "com.varnel.dictation", "audio"));
    }

    platform::sim::SimNowPlaying& nowPlaying() { return desktop_.nowPlaying(); }
    // The system answers every outstanding query with what plays now.
    void systemAnswers() {
        nowPlaying().answerAll();
        time_.runUntilIdle();
    }
    std::size_t logged(const char* line) { return desktop_.log().count(line); }

    concurrency::VirtualTime time_;
    platform::sim::SimDesktop desktop_{time_};
    std::shared_ptr<ChannelDefaults> defaults_;
    std::shared_ptr<MediaPlaybackPauseService> service_;
};

TEST_F(MediaPlaybackPauseServiceTest, PausesWhatPlaysAndResumesTheSameApplicationAfterwards) {
    service_->pauseForDictation();
    systemAnswers();
    EXPECT_EQ(nowPlaying().pauseCount(), 1);
    EXPECT_EQ(service_->pausedBundleID(), "com.example.music");
    EXPECT_EQ(logged(kPausedLine), 1u);

    service_->resumeAfterDictation();
    systemAnswers();
    EXPECT_EQ(nowPlaying().playCount(), 1);
    EXPECT_FALSE(service_->didPause());
    EXPECT_EQ(service_->pausedBundleID(), std::nullopt);
    EXPECT_EQ(logged(kResumedLine), 1u);
}

TEST_F(MediaPlaybackPauseServiceTest, WithTheOptionOffPlaybackIsNeverTouched) {
    // Removing the key, not setting it false, counts as off: the service never even queries what
    // plays.
    ASSERT_TRUE(defaults_->remove(MediaPlaybackPauseService::kEnabledKey));
    service_->pauseForDictation();
    service_->resumeAfterDictation();
    systemAnswers();
    EXPECT_TRUE(desktop_.callLog().matching("nowPlaying.fetch").empty());
    EXPECT_EQ(nowPlaying().pauseCount() + nowPlaying().playCount(), 0);
}

TEST_F(MediaPlaybackPauseServiceTest, AReleaseBeforeTheAnswerSkipsThePauseAndResumesNothing) {
    service_->pauseForDictation();
    // The resume comes before the pause query is answered. The late answer must not pause, and no
    // new query is made.
    service_->resumeAfterDictation();
    systemAnswers();
    EXPECT_EQ(nowPlaying().pauseCount(), 0);
    EXPECT_EQ(nowPlaying().playCount(), 0);
    EXPECT_EQ(logged(kFastTapLine), 1u);
    EXPECT_EQ(nowPlaying().pendingQueries().size(), 0u);
}

TEST_F(MediaPlaybackPauseServiceTest, WhenNothingPlaysNothingIsPausedAndTheResumeAsksNothing) {
    // No item, an item that is not playing, and an item whose playing state is unknown all count
    // as idle.
    const std::optional<platform::NowPlayingItem> idle[] = {std::nullopt, platform::NowPlayingItem{false, "a"},
                                                            platform::NowPlayingItem{std::nullopt, "a"}};
    for (const auto& item : idle) {
        nowPlaying().setItem(item);
        service_->pauseForDictation();
        systemAnswers();
        service_->resumeAfterDictation();
        // Nothing was paused, so the resume issues no query.
        EXPECT_TRUE(nowPlaying().pendingQueries().empty());
    }
    EXPECT_EQ(nowPlaying().pauseCount() + nowPlaying().playCount(), 0);
}

TEST_F(MediaPlaybackPauseServiceTest, AnotherPlayerTakingOverDuringTheDictationIsLeftAlone) {
    service_->pauseForDictation();
    systemAnswers();
    // A different app now plays, so the resume must not play it.
    nowPlaying().setItem(platform::NowPlayingItem{true, "com.example.video"});

    service_->resumeAfterDictation();
    systemAnswers();
    EXPECT_EQ(nowPlaying().playCount(), 0);
    EXPECT_FALSE(service_->didPause());
    EXPECT_EQ(logged(kChangedLine), 1u);
}

TEST_F(MediaPlaybackPauseServiceTest, AnAnswerWithoutBundleOrItemStillResumes) {
    // The resume query's answer has no item, or an item with no bundle. Play still happens, so the
    // count rises to 1 and then to 2.
    const std::optional<platform::NowPlayingItem> answers[] = {std::nullopt,
                                                               platform::NowPlayingItem{false, std::nullopt}};
    int resumes = 0;
    for (const auto& answer : answers) {
        service_->pauseForDictation();
        systemAnswers();
        service_->resumeAfterDictation();
        nowPlaying().answer(nowPlaying().pendingQueries().at(0), answer);
        time_.runUntilIdle();
        EXPECT_EQ(nowPlaying().playCount(), ++resumes);
    }
}

// The second press makes a second query; the answer to the first query is stale once the second
// press has begun.
TEST_F(MediaPlaybackPauseServiceTest, TheFirstPressesLateAnswerIsIgnoredOnceASecondPressBegan) {
    service_->pauseForDictation();
    service_->pauseForDictation();
    const auto queries = nowPlaying().pendingQueries();
    ASSERT_EQ(queries.size(), 2u);

    // The newer query is answered first with the default item, which pauses com.example.music.
    nowPlaying().answer(queries[1]);
    time_.runUntilIdle();
    // The first query's late answer names a different app and must change neither the pause count
    // nor the paused bundle.
    nowPlaying().answer(queries[0], platform::NowPlayingItem{true, "com.example.stale"});
    time_.runUntilIdle();

    EXPECT_EQ(nowPlaying().pauseCount(), 1);
    EXPECT_EQ(service_->pausedBundleID(), "com.example.music");
}

TEST_F(MediaPlaybackPauseServiceTest, TwoResumesInARowAskOnce) {
    service_->pauseForDictation();
    systemAnswers();
    service_->resumeAfterDictation();
    service_->resumeAfterDictation();
    // The second resume finds a query already pending and adds none.
    EXPECT_EQ(nowPlaying().pendingQueries().size(), 1u);
    systemAnswers();
    EXPECT_EQ(nowPlaying().playCount(), 1);
}

TEST_F(MediaPlaybackPauseServiceTest, TurningTheOptionOffAfterAPauseStillResumes) {
    service_->pauseForDictation();
    systemAnswers();
    // The resume depends on the earlier pause and not on the option, so turning it off still
    // plays.
    ASSERT_TRUE(defaults_->set(MediaPlaybackPauseService::kEnabledKey, false));
    service_->resumeAfterDictation();
    systemAnswers();
    EXPECT_EQ(nowPlaying().playCount(), 1);
}

TEST_F(MediaPlaybackPauseServiceTest, AnAnswerArrivingAfterTheServiceIsGoneDoesNothing) {
    service_->pauseForDictation();
    // The answer arrives after the test drops its only reference to the service.
    service_.reset();
    systemAnswers();
    EXPECT_EQ(nowPlaying().pauseCount(), 0);
}

} // namespace
} // namespace orvane
