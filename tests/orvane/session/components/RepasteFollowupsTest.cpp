/*
 * Drives RepasteFollowups, which after a paste watches whether the user pastes again in the same
 * place and traces the outcome of each watch. Two watches run independently: the electron landing
 * watch, which is matched by bundle and pid, and the unknown-host blind watch, which also needs
 * the dictation still on the clipboard and reports the client total on a re-paste. Each arm adds a
 * global keyboard monitor and starts a 10 s window task on virtual time. A qualifying Command-V, a
 * superseding arm, a refused monitor or the window's end each record a trace; reset, a stopped
 * runtime and destruction end a watch without one.
 */
#include "orvane/session/components/RepasteFollowups.h"

#include "concurrency/ServiceScope.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/routes/TranscriptPasteboardWrites.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Two session IDs, so a test can tell which arm a record came from; only the fact that they differ
// matters.
const platform::Uuid kFollowupFirst = *platform::Uuid::parse("0f0f0f0f-0000-4000-8000-000000000001");
const platform::Uuid kFollowupSecond = *platform::Uuid::parse("0f0f0f0f-0000-4000-8000-000000000002");
// Bundle identifier of the application that the fixture launches frontmost.
constexpr const char* kFollowupChat = "com.tinyspeck.slackmacgap";
// Bundle of a second application, used by the unknown-host watch.
constexpr const char* kFollowupHost = "org.example.unlisted";

// One trace call as received: the event name, the session and the metadata map.
struct FollowupRecord {
    std::string event;
    platform::Uuid sessionID;
    DiagnosticFields metadata;
};

// The follow-ups on the simulated desktop: its keyboard's global monitors, its workspace and its clipboard, on virtual
// time. The chat application is frontmost unless a test brings another one forward.
class RepasteFollowupsTest : public ::testing::Test {
protected:
    RepasteFollowupsTest() {
        // electronArm watches this pid together with the chat bundle.
        chat = desktop.launchFrontmost({.bundleIdentifier = kFollowupChat, .name = "Slack"}).pid;
        followups = RepasteFollowups::make(RepasteFollowups::Dependencies{
            .runtime = time,
            .keyboard = desktop.keyboard(),
            .workspace = desktop.workspace(),
            .pasteboard = desktop.pasteboard(),
            .trace =
                [this](std::string_view event, const platform::Uuid& sessionID, DiagnosticFields metadata) {
                    // Copies the metadata, so each record keeps what was sent at the time of its
                    // trace.
                    records.push_back({std::string(event), sessionID, metadata});
                },
            .reportBlindRepaste = [this](const platform::Uuid& sessionID,
                                         std::int64_t total) { reports.emplace_back(sessionID, total); },
        });
    }

    ~RepasteFollowupsTest() override {
        // Destroying the follow-ups first and then running the loop lets their cancelled tasks
        // finish while the virtual time and the desktop still exist.
        followups.reset();
        time.runUntilIdle();
    }

    std::int64_t nowUptimeMillis() const {
        // Uptime rounded to whole milliseconds; arms take their dispatch stamp from it and delays
        // are measured against it, so arming at T and pasting 2500 ms later gives "2500".
        return std::llround(std::chrono::duration<double, std::milli>(time.uptime().time_since_epoch()).count());
    }
    ElectronLandingRepasteArm electronArm(std::int64_t dispatchedAt) const {
        // Watches the chat application's bundle and pid, with a dispatch stamp taken at the given
        // uptime.
        return {kFollowupChat, chat, dispatchedAt};
    }
    // The transcript went onto the clipboard for the blind paste (our marked write), then Command-V.
    UnknownHostBlindPasteRepasteArm unknownHostArm() {
        EXPECT_TRUE(writeTranscriptMarked("привет", desktop.pasteboard()));
        // The arm keeps the clipboard's change count as it stands after this write; any later
        // write moves the count, and the next paste then does not count.
        return {kFollowupHost, host, nowUptimeMillis(), desktop.pasteboard().changeCount()};
    }
    void userPastes(std::uint64_t extraFlags = 0) {
        // A user keystroke, which carries no synthetic tag; `extraFlags` adds modifiers such as
        // Shift on top of Command.
        desktop.keyboard().userTypes(
            {.keyCode = platform::key_code::v, .modifierFlags = platform::modifier_flag::command | extraFlags});
        // Monitors deliver on the virtual loop, so the keystroke has been handled before the test
        // checks the records.
        time.runUntilIdle();
    }
    std::vector<std::string> outcomes(std::string_view key) const {
        // Collects the values of `key` over all records in order and skips records without that
        // key, so the two kinds of watch can be checked separately.
        std::vector<std::string> seen;
        for (const auto& record : records) {
            if (const auto found = record.metadata.find(key); found != record.metadata.end()) {
                seen.push_back(found->second);
            }
        }
        return seen;
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    std::int32_t chat = 0;
    // Launched during member initialization, after `desktop` exists and before the constructor
    // body brings the chat application to the front, so this application starts behind it.
    std::int32_t host = desktop.launch({.bundleIdentifier = kFollowupHost, .name = "Unlisted"}).pid;
    std::vector<FollowupRecord> records;
    std::vector<std::pair<platform::Uuid, std::int64_t>> reports;
    // Declared last, so it is destroyed before the desktop and the virtual time it uses.
    std::shared_ptr<RepasteFollowups> followups;
};

TEST_F(RepasteFollowupsTest, TheUsersPasteInTheSameApplicationIsARepasteWithItsDelay) {
    // Counted before arming, so the test sees exactly one monitor added and later removed.
    const auto monitorsBefore = desktop.keyboard().globalMonitorCount();
    followups->armElectronLanding(kFollowupFirst, electronArm(nowUptimeMillis()), "ab_blind");
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), monitorsBefore + 1);
    // The paste comes 2500 ms after the dispatch stamp, so the recorded delay is "2500".
    time.advance(2'500ms);
    userPastes(platform::modifier_flag::shift); // Command-Shift-V counts too

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].event, "electron_landing_followup");
    EXPECT_EQ(records[0].sessionID, kFollowupFirst);
    EXPECT_EQ(records[0].metadata, (DiagnosticFields{{"elp_followup", "repaste"},
                                                     {"elp_repaste_delay_ms", "2500"},
                                                     {"elp_mode", "ab_blind"},
                                                     {"elp_bundle", kFollowupChat}}));
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), monitorsBefore) << "the monitor goes with the watch";
    EXPECT_FALSE(followups->electronLanding().isWatching());
    // This is past the 10 s window, and the window task records nothing because the re-paste
    // already ended the watch.
    time.advance(10s);
    EXPECT_EQ(records.size(), 1u) << "the window's end records nothing after a re-paste";
}

TEST_F(RepasteFollowupsTest, OurOwnTaggedPasteAndPastesElsewhereAreIgnoredUntilTheWindowEnds) {
    followups->armElectronLanding(kFollowupFirst, electronArm(nowUptimeMillis()), "unknown");
    // A Command-V that carries kSyntheticEventTag is the program's own paste, and the watch skips
    // it.
    ASSERT_TRUE(desktop.keyboard().post({.keyCode = platform::key_code::v,
                                         .modifierFlags = platform::modifier_flag::command,
                                         .sourceUserData = kSyntheticEventTag}));
    time.runUntilIdle();
    // V without Command is not a paste.
    desktop.keyboard().userTypes({.keyCode = platform::key_code::v}); // no Command
    // Bringing another application forward turns the following Command-V into a paste elsewhere,
    // which the watch ignores.
    desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    userPastes();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(followups->electronLanding().isWatching());

    // The window ends exactly 10 s after arming: at 9999 ms nothing is recorded, and the next
    // millisecond records window_elapsed and drops the monitor.
    time.advance(9'999ms);
    EXPECT_TRUE(records.empty());
    time.advance(1ms);
    EXPECT_EQ(outcomes("elp_followup"), std::vector<std::string>{"window_elapsed"});
    EXPECT_FALSE(followups->electronLanding().monitor);
}

TEST_F(RepasteFollowupsTest, AnUntaggedCommandVOfOurOwnCountsAsARepaste) {
    followups->armElectronLanding(kFollowupFirst, electronArm(nowUptimeMillis()), "unknown");
    // Posted without the synthetic tag, so even this program's own event counts as the user's
    // re-paste.
    ASSERT_TRUE(
        desktop.keyboard().post({.keyCode = platform::key_code::v, .modifierFlags = platform::modifier_flag::command}));
    time.runUntilIdle();
    EXPECT_EQ(outcomes("elp_followup"), std::vector<std::string>{"repaste"});
}

TEST_F(RepasteFollowupsTest, ASecondArmingSupersedesTheFirstWhoseWindowThenStaysQuiet) {
    followups->armElectronLanding(kFollowupFirst, electronArm(nowUptimeMillis()), "ab_blind");
    // After 4 s the second arm supersedes the first at once, and the first's record keeps its own
    // mode.
    time.advance(4s);
    followups->armElectronLanding(kFollowupSecond, electronArm(nowUptimeMillis()), "ab_typed");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].sessionID, kFollowupFirst);
    EXPECT_EQ(records[0].metadata.at("elp_followup"), "censored_superseded");
    EXPECT_EQ(records[0].metadata.at("elp_mode"), "ab_blind");

    // At 10 s the first window would have ended, but the second arm moved the watch's generation,
    // so nothing is recorded. The second window ends at 14 s, 10 s after its own arming.
    time.advance(6s); // the first window ends: its generation is gone
    EXPECT_EQ(records.size(), 1u);
    time.advance(4s);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].sessionID, kFollowupSecond);
    EXPECT_EQ(records[1].metadata.at("elp_followup"), "window_elapsed");
    EXPECT_EQ(records[1].metadata.at("elp_mode"), "ab_typed");
}

TEST_F(RepasteFollowupsTest, ARefusedMonitorEndsEachWatchAtOnce) {
    // Every global monitor request now fails, so each arm records censored_monitor_unavailable at
    // once and ends its watch.
    desktop.keyboard().refuseGlobalMonitors(true);
    followups->armElectronLanding(kFollowupFirst, electronArm(nowUptimeMillis()), "ab_blind");
    // unknownHostArm writes to the clipboard first; the unknown-host record carries only the
    // outcome and the bundle.
    followups->armUnknownHostBlind(kFollowupSecond, unknownHostArm(), 900);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].metadata, (DiagnosticFields{{"elp_followup", "censored_monitor_unavailable"},
                                                     {"elp_mode", "ab_blind"},
                                                     {"elp_bundle", kFollowupChat}}));
    EXPECT_EQ(records[1].metadata, (DiagnosticFields{{"inject_blind_repaste_suspected", "censored_monitor_unavailable"},
                                                     {"bundle", kFollowupHost}}));
    EXPECT_FALSE(followups->electronLanding().isWatching());
    EXPECT_FALSE(followups->unknownHostBlind().isWatching());
    // No window task is left to record window_elapsed later.
    time.advance(11s);
    EXPECT_EQ(records.size(), 2u);
}

TEST_F(RepasteFollowupsTest, ADispatchStampInTheFutureGivesADelayOfZero) {
    // The dispatch stamp is 5 s ahead of the paste, and the negative delay is clamped to 0.
    followups->armElectronLanding(kFollowupFirst, electronArm(nowUptimeMillis() + 5'000), "unknown");
    userPastes();
    EXPECT_EQ(outcomes("elp_repaste_delay_ms"), std::vector<std::string>{"0"});
}

TEST_F(RepasteFollowupsTest, TheUnknownHostCountsOnlyThatProcessWithTheDictationStillOnTheClipboard) {
    // The host application is brought forward before arming, so the user's paste lands in the
    // application the arm points at.
    desktop.workspace().bringToFront(host);
    const auto arm = unknownHostArm();
    followups->armUnknownHostBlind(kFollowupFirst, arm, 1'840);

    // Another process of the same bundle is not the one we pasted into.
    const auto twin = desktop.launchFrontmost({.bundleIdentifier = kFollowupHost, .name = "Unlisted 2"}).pid;
    userPastes();
    EXPECT_TRUE(records.empty());

    desktop.workspace().bringToFront(host);
    // The paste comes 1200 ms after arming, which gives repaste_delay_ms "1200"; the report
    // carries the client total passed at arming, 1840.
    time.advance(1'200ms);
    userPastes();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].event, "blind_unknown_host_followup");
    EXPECT_EQ(records[0].metadata, (DiagnosticFields{{"inject_blind_repaste_suspected", "repaste_within_10s"},
                                                     {"repaste_delay_ms", "1200"},
                                                     {"bundle", kFollowupHost}}));
    EXPECT_EQ(reports, (std::vector<std::pair<platform::Uuid, std::int64_t>>{{kFollowupFirst, 1'840}}));
    EXPECT_NE(twin, host);
}

TEST_F(RepasteFollowupsTest, CopyingAnythingFirstMakesTheUnknownHostPasteNotCount) {
    desktop.workspace().bringToFront(host);
    followups->armUnknownHostBlind(kFollowupFirst, unknownHostArm(), 1'840);
    // Any later clipboard write, even of unrelated text, moves the change count, so the next paste
    // no longer pastes the dictation.
    desktop.pasteboard().writeTextFromOtherApplication("something the user copied");
    userPastes();
    EXPECT_TRUE(records.empty());
    // With the paste ignored, the window ends after 10 s with window_elapsed and no correction
    // report.
    time.advance(10s);
    EXPECT_EQ(outcomes("inject_blind_repaste_suspected"), std::vector<std::string>{"window_elapsed"});
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(followups->unknownHostBlind().arm) << "the whole arm goes, change count included";
}

TEST_F(RepasteFollowupsTest, WithoutAKnownClientTotalNoCorrectionIsAskedFor) {
    desktop.workspace().bringToFront(host);
    // A negative client total is stored as 0; a re-paste is still traced, but with a total of 0 no
    // report is sent.
    followups->armUnknownHostBlind(kFollowupFirst, unknownHostArm(), -3);
    EXPECT_EQ(followups->unknownHostBlind().clientTotalMilliseconds, 0);
    userPastes();
    EXPECT_EQ(outcomes("inject_blind_repaste_suspected"), std::vector<std::string>{"repaste_within_10s"});
    EXPECT_TRUE(reports.empty());
}

TEST_F(RepasteFollowupsTest, MemoryPressureDropsTheMonitorsButTheWindowsStillEndTheWatches) {
    const auto monitorsBefore = desktop.keyboard().globalMonitorCount();
    followups->armElectronLanding(kFollowupFirst, electronArm(nowUptimeMillis()), "unknown");
    desktop.workspace().bringToFront(host);
    followups->armUnknownHostBlind(kFollowupSecond, unknownHostArm(), 100);
    // Drops both global monitors while the watches and their windows stay, so the paste below
    // reaches no monitor.
    followups->removeMonitors();
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), monitorsBefore);
    userPastes();
    EXPECT_TRUE(records.empty());
    // Both windows still elapse, and each records window_elapsed under its own metadata key.
    time.advance(10s);
    EXPECT_EQ(outcomes("elp_followup"), std::vector<std::string>{"window_elapsed"});
    EXPECT_EQ(outcomes("inject_blind_repaste_suspected"), std::vector<std::string>{"window_elapsed"});
}

TEST_F(RepasteFollowupsTest, AResetEndsBothWatchesWithoutARecord) {
    const auto monitorsBefore = desktop.keyboard().globalMonitorCount();
    followups->armElectronLanding(kFollowupFirst, electronArm(nowUptimeMillis()), "unknown");
    followups->armUnknownHostBlind(kFollowupSecond, unknownHostArm(), 100);
    // Reset moves the electron watch's generation on by one, so a window started before it no
    // longer matches.
    const auto electronGeneration = followups->electronLanding().generation;
    followups->reset();
    EXPECT_EQ(followups->electronLanding().generation, electronGeneration + 1);
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), monitorsBefore);
    EXPECT_FALSE(followups->electronLanding().isWatching());
    EXPECT_FALSE(followups->unknownHostBlind().isWatching());
    // After the reset, neither a paste nor the passing of 11 s produces a record.
    userPastes();
    time.advance(11s);
    EXPECT_TRUE(records.empty());
}

TEST_F(RepasteFollowupsTest, NothingRunsOnceTheFollowupsAreGone) {
    followups->armElectronLanding(kFollowupFirst, electronArm(nowUptimeMillis()), "unknown");
    // The keystroke is queued but not yet delivered when the follow-ups are destroyed, so neither
    // the monitor nor the window task may record anything afterwards.
    desktop.keyboard().userTypes({.keyCode = platform::key_code::v, .modifierFlags = platform::modifier_flag::command});
    followups.reset();
    time.runUntilIdle();
    time.advance(11s);
    EXPECT_TRUE(records.empty());
}

// A quit while both watches are open: the runtime's stop ends their windows, which decide nothing (neither elapsed nor
// superseded), and no task of theirs is left once the follow-ups go.
TEST_F(RepasteFollowupsTest, AQuitDuringTheWindowsEndsThemWithoutAnOutcome) {
    followups->armElectronLanding(kFollowupFirst, electronArm(nowUptimeMillis()), "ab_blind");
    followups->armUnknownHostBlind(kFollowupSecond, unknownHostArm(), 1'200);
    time.advance(3s);
    ASSERT_TRUE(followups->electronLanding().isWatching());
    ASSERT_TRUE(followups->unknownHostBlind().isWatching());

    // Stopping the scope on which the window tasks run cancels both of them; the stop itself runs
    // as a task on the main executor.
    auto stopping = concurrency::spawn(time.main(), time.scope().stop());
    time.runUntilIdle();
    ASSERT_TRUE(stopping.isDone());
    EXPECT_EQ(time.scope().trackedTaskCount(), 0u);
    EXPECT_TRUE(followups->electronLanding().window->isDone());
    EXPECT_TRUE(followups->unknownHostBlind().window->isDone());
    time.advance(30s);
    EXPECT_TRUE(records.empty()) << "no window elapsed";
    // Destroying the follow-ups after the stop still records and reports nothing.
    followups.reset();
    time.runUntilIdle();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace orvane
