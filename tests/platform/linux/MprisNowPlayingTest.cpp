#include "platform/linux/desktop/MprisNowPlaying.h"

#include "platform/sim/SimLog.h"
#include "tests/support/MprisPlayerPeers.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace orvane::platform::linux_host {
namespace {

TEST(MprisNowPlaying, WithoutASessionBusNothingIsPlayingAndThatIsLoggedOnce) {
    testsupport::TemporaryDirectory directory;
    testsupport::TestThreadExecutor main;
    sim::SimLog log;
    MprisNowPlaying nowPlaying(main, Logger(log, "com.varnel.dictation.dev", "audio"),
                               {.busAddress = "unix:path=" + (directory.path() / "no-bus").string()});
    std::vector<std::optional<NowPlayingItem>> answers;
    for (int query = 0; query < 2; ++query) {
        nowPlaying.fetchNowPlaying([&](std::optional<NowPlayingItem> item) { answers.push_back(item); });
        nowPlaying.pause();
        nowPlaying.play();
    }
    ASSERT_TRUE(main.runUntil([&] { return answers.size() == 2; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(answers, (std::vector<std::optional<NowPlayingItem>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(log.count("now_playing_unavailable"), 1u);
}

// A player that hangs while it is asked to pause: the answer to the Pause call does not come within the answer limit,
// yet the player pauses once it runs again. The end of the dictation must still resume it, as it resumes a player
// whose pause was answered.
TEST(MprisNowPlaying, APlayerThatPausesAfterItsPauseCallTimedOutIsResumed) {
    using namespace std::chrono_literals;
    constexpr auto kWaitLimit = 20s; // a guard against a hang, not a measure
    auto started = testsupport::MprisPlayerPeers::start();
    if (!started)
        GTEST_SKIP() << "no media players: " << started.error();
    auto& peers = **started;
    const auto player = peers.startPlayer();
    ASSERT_TRUE(player) << player.error();
    // The player's state as it reports it on the bus, waited for until it is `expected`.
    const auto reaches = [&](std::string_view expected) -> ::testing::AssertionResult {
        if (const auto reached = peers.waitForStatus(*player, expected, kWaitLimit); !reached)
            return ::testing::AssertionFailure() << reached.error();
        return ::testing::AssertionSuccess();
    };

    testsupport::TestThreadExecutor main;
    sim::SimLog log;
    // What the bus thread logs wakes the test's wait, which looks at the log again.
    log.setObserver([&main](const LogRecord&) { main.post([] {}); });
    // A limit a busy machine's player still answers within; the Pause to the stopped player runs it out.
    MprisNowPlaying nowPlaying(main, Logger(log, "com.varnel.dictation.dev", "audio"),
                               {.busAddress = peers.busAddress(), .answerLimit = 2s});
    // The player is asked for until it is reported playing: the pause goes to the player the last query reported.
    std::optional<NowPlayingItem> playing;
    bool settled = false;
    std::function<void()> ask = [&] {
        nowPlaying.fetchNowPlaying([&](std::optional<NowPlayingItem> item) {
            playing = std::move(item);
            settled = playing && playing->isPlaying == true;
            if (!settled)
                ask();
        });
    };
    ask();
    ASSERT_TRUE(main.runUntil([&] { return settled; }, kWaitLimit));

    ASSERT_TRUE(peers.freeze(*player));
    nowPlaying.pause();
    ASSERT_TRUE(main.runUntil([&] { return log.contains("now_playing_command_failed"); }, kWaitLimit));
    const auto failure = log.last("now_playing_command_failed");
    EXPECT_EQ(failure->field("method"), "Pause");
    EXPECT_NE(failure->field("error").value_or("").find(std::strerror(ETIMEDOUT)), std::string::npos)
        << failure->field("error").value_or("");
    peers.thaw(*player);
    // Running again, the player takes the call it was sent while it hung.
    ASSERT_TRUE(reaches("Paused"));

    nowPlaying.play();
    EXPECT_TRUE(reaches("Playing"));
    EXPECT_FALSE(log.contains("now_playing_resume_skipped"));
}

// Real mpv beside a client that owns many player names and answers none of them, on a bus of the test's own.
class MprisNowPlayingBesideAHostilePlayer : public ::testing::Test {
protected:
    static constexpr auto kWaitLimit = std::chrono::seconds(30); // a guard against a hang, not a measure
    // Asked one after another, each of these names cost two calls' limits: two minutes and more at the limit below.
    static constexpr int kSilentNames = 60;

    void SetUp() override {
        auto started = testsupport::MprisPlayerPeers::start();
        if (!started)
            GTEST_SKIP() << "no media players: " << started.error();
        peers_ = std::move(*started);
        auto player = peers_->startPlayer();
        ASSERT_TRUE(player) << player.error();
        player_ = *player;
        const auto hostile =
            peers_->startHostilePlayer(testsupport::MprisPlayerPeers::HostilePlayer::silent, kSilentNames);
        ASSERT_TRUE(hostile) << hostile.error();
        log_.setObserver([this](const LogRecord&) { main_.post([] {}); });
    }

    std::unique_ptr<MprisNowPlaying> nowPlaying(std::chrono::milliseconds answerLimit) {
        return std::make_unique<MprisNowPlaying>(
            main_, Logger(log_, "com.varnel.dictation.dev", "audio"),
            MprisNowPlaying::Options{.busAddress = peers_->busAddress(), .answerLimit = answerLimit});
    }

    // One query, answered, and how long the answer took.
    std::pair<std::optional<NowPlayingItem>, std::chrono::steady_clock::duration> query(MprisNowPlaying& nowPlaying) {
        std::optional<std::optional<NowPlayingItem>> answer;
        const auto asked = std::chrono::steady_clock::now();
        nowPlaying.fetchNowPlaying([&](std::optional<NowPlayingItem> item) { answer = std::move(item); });
        EXPECT_TRUE(main_.runUntil([&] { return answer.has_value(); }, kWaitLimit));
        return {answer.value_or(std::nullopt), std::chrono::steady_clock::now() - asked};
    }

    // The real player's state as it reports it on the bus, waited for until it is `expected`.
    ::testing::AssertionResult playerReaches(std::string_view expected) {
        if (const auto reached = peers_->waitForStatus(player_, expected, kWaitLimit); !reached)
            return ::testing::AssertionFailure() << reached.error();
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<testsupport::MprisPlayerPeers> peers_;
    std::string player_;
    testsupport::TestThreadExecutor main_;
    sim::SimLog log_;
};

TEST_F(MprisNowPlayingBesideAHostilePlayer, TheRealPlayerIsFoundPausedAndResumedWhileTheSilentOneCostsOneDeadline) {
    using namespace std::chrono_literals;
    // Roomy enough for a loaded machine's mpv; the silent names run it out once per query.
    constexpr auto kAnswerLimit = 2s;
    auto control = nowPlaying(kAnswerLimit);

    const auto [playing, took] = query(*control);
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->isPlaying, true);
    EXPECT_NE(playing->bundleIdentifier.value_or("").find("mpv"), std::string::npos) << *playing->bundleIdentifier;
    EXPECT_GT(peers_->callsToHostilePlayers(), 0u); // it was asked, and made the query wait
    // Generous against the fault (minutes), not a measure: one deadline and the machine's load.
    EXPECT_LT(took, kAnswerLimit + 8s);
    // One client owning many names is asked through one of them.
    EXPECT_LE(peers_->callsToHostilePlayers(), 2u);

    control->pause();
    EXPECT_TRUE(playerReaches("Paused"));
    // As the end of a dictation does: ask what plays (nothing now), then resume.
    const auto afterPause = query(*control).first;
    EXPECT_FALSE(afterPause && afterPause->isPlaying == true);
    control->play();
    EXPECT_TRUE(playerReaches("Playing"));
    EXPECT_TRUE(log_.contains("now_playing_players_silent"));
}

TEST_F(MprisNowPlayingBesideAHostilePlayer, QuittingDoesNotWaitForThePlayersAQueryWaitsFor) {
    using namespace std::chrono_literals;
    // A query that would wait a minute for the silent player; quitting must not.
    constexpr auto kAnswerLimit = 60s;
    auto control = nowPlaying(kAnswerLimit);
    control->fetchNowPlaying([](std::optional<NowPlayingItem>) {});
    // The query is under way once the silent player has been asked.
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (peers_->callsToHostilePlayers() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the silent player was never asked";
        // Reads the file the silent player writes; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto quitting = std::chrono::steady_clock::now();
    control.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, 10s); // the fault waits out the minute
}

// Players of the test's own, each saying exactly what the case needs, on a bus of the test's own.
class MprisNowPlayingAmongScriptedPlayers : public ::testing::Test {
protected:
    static constexpr auto kWaitLimit = std::chrono::seconds(30); // a guard against a hang, not a measure
    using Player = testsupport::MprisPlayerPeers::ScriptedPlayer;

    void SetUp() override {
        auto started = testsupport::MprisPlayerPeers::start();
        if (!started)
            GTEST_SKIP() << "no media players: " << started.error();
        peers_ = std::move(*started);
        nowPlaying_.emplace(
            main_, Logger(log_, "com.varnel.dictation.dev", "audio"),
            MprisNowPlaying::Options{.busAddress = peers_->busAddress(), .answerLimit = std::chrono::seconds(5)});
    }

    void start(const Player& player) {
        const auto started = peers_->startScriptedPlayer(player);
        ASSERT_TRUE(started) << started.error();
    }

    // The identity of the player one query reports playing; empty when it reports none.
    std::string playing() {
        std::optional<std::optional<NowPlayingItem>> answer;
        nowPlaying_->fetchNowPlaying([&](std::optional<NowPlayingItem> item) { answer = std::move(item); });
        EXPECT_TRUE(main_.runUntil([&] { return answer.has_value(); }, kWaitLimit));
        const auto item = answer.value_or(std::nullopt);
        return item && item->isPlaying == true ? item->bundleIdentifier.value_or("?") : "";
    }

    // A scripted player's identity: the desktop entry it names is its name.
    static std::string identity(const Player& player) { return player.name + ":" + player.name; }

    std::unique_ptr<testsupport::MprisPlayerPeers> peers_;
    testsupport::TestThreadExecutor main_;
    sim::SimLog log_;
    std::optional<MprisNowPlaying> nowPlaying_;
};

// A player that plays before the first query and repeats its status while that query asks it (mpv does at every loop of
// a file) has not just started: a player that starts playing later, without a word of its own, takes over.
TEST_F(MprisNowPlayingAmongScriptedPlayers, APlayerRepeatingItsStatusDuringTheFirstQueryDoesNotOutrankOneStartedLater) {
    const Player repeating{.name = "repeating", .repeatsWhenAsked = true};
    const Player later{.name = "later"};
    start(repeating);
    EXPECT_EQ(playing(), identity(repeating));
    EXPECT_GE(peers_->announcementsOf(repeating.name), 1u); // the repeat fell within the query

    start(later);
    EXPECT_EQ(playing(), identity(later));
    EXPECT_EQ(playing(), identity(later)); // and keeps the lead while nothing changes
    EXPECT_EQ(peers_->announcementsOf(later.name), 0u);
}

// Two players, both playing and known: the older one repeating its status while asked changes nothing, whether it is
// heard for the first time or again.
TEST_F(MprisNowPlayingAmongScriptedPlayers, ARepeatOfAKnownPlayerChangesNothing) {
    const Player older{.name = "older", .repeatsWhenAsked = true};
    const Player younger{.name = "younger"};
    start(older);
    start(younger);
    EXPECT_EQ(playing(), identity(younger));
    const auto repeatsSoFar = peers_->announcementsOf(older.name);
    EXPECT_EQ(playing(), identity(younger));
    EXPECT_GT(peers_->announcementsOf(older.name), repeatsSoFar);
}

// A known player that starts playing takes over from one that plays already, though that one joined the bus later:
// whether it announces the change (true) or not (false: the query finds its status changed).
class MprisNowPlayingWhenAKnownPlayerStarts : public MprisNowPlayingAmongScriptedPlayers,
                                              public ::testing::WithParamInterface<bool> {};

TEST_P(MprisNowPlayingWhenAKnownPlayerStarts, ItTakesOverFromAYoungerOneAndGivesItBackWhenItStops) {
    const bool announces = GetParam();
    const Player older{.name = "older", .status = "Paused", .changesQuietly = !announces};
    const Player younger{.name = "younger"};
    start(older);
    start(younger);
    EXPECT_EQ(playing(), identity(younger));

    ASSERT_TRUE(peers_->tell(older.name, "Play"));
    EXPECT_EQ(peers_->announcementsOf(older.name), announces ? 1u : 0u);
    EXPECT_EQ(playing(), identity(older));
    EXPECT_EQ(playing(), identity(older));

    ASSERT_TRUE(peers_->tell(older.name, "Pause"));
    EXPECT_EQ(playing(), identity(younger));
}

INSTANTIATE_TEST_SUITE_P(AnnouncedOrNot, MprisNowPlayingWhenAKnownPlayerStarts, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Announced" : "Quiet"; });

TEST(MprisNowPlaying, AnIdentityLongerThanADesktopIdIsRefusedNotTaken) {
    auto started = testsupport::MprisPlayerPeers::start();
    if (!started)
        GTEST_SKIP() << "no media players: " << started.error();
    auto& peers = **started;
    const auto hostile = peers.startHostilePlayer(testsupport::MprisPlayerPeers::HostilePlayer::hugeIdentity);
    ASSERT_TRUE(hostile) << hostile.error();
    testsupport::TestThreadExecutor main;
    sim::SimLog log;
    MprisNowPlaying nowPlaying(main, Logger(log, "com.varnel.dictation.dev", "audio"),
                               {.busAddress = peers.busAddress(), .answerLimit = std::chrono::seconds(5)});
    std::optional<std::optional<NowPlayingItem>> answer;
    nowPlaying.fetchNowPlaying([&](std::optional<NowPlayingItem> item) { answer = std::move(item); });
    ASSERT_TRUE(main.runUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)));
    // It plays, known by its bus name alone.
    EXPECT_EQ(*answer, (NowPlayingItem{.isPlaying = true, .bundleIdentifier = "huge"}));
    const auto refused = log.last("now_playing_property_refused");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->field("bytes"), std::to_string(8 * 1024 * 1024));
}

} // namespace
} // namespace orvane::platform::linux_host
