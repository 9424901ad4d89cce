/*
 * Exercises ChromiumAXWarmKeeper through its two calls. stimulate, made at the press, returns a
 * token of generation, process id and outcome string without reading anything, and
 * readResultAtInject later turns that token into a report. The reads run on the fixture's
 * simulated clock, so each test drives them with runUntilIdle or advance and then checks the
 * report, the call log and the one-shot log line. Flags in the shared defaults decide which
 * bundles fire. The static helpers for role classes, covered bundles and age labels are checked on
 * their own.
 */
#include "orvane/injection/rescues/ChromiumAXWarmKeeper.h"
#include "RescueTestSupport.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::PropertyValue;

class ChromiumAXWarmKeeperTest : public testsupport::RescueTestBase {
protected:
    // Built on the same clock, accessibility fake, defaults and logger as the base, so flags set
    // with setFlag reach it and its requests show up in the desktop's call log.
    ChromiumAXWarmKeeper keeper{time, ax, defaults, logger()};

    // Counts only ax.read and ax.settable calls made to one process; every other operation in the
    // call log is ignored.
    std::size_t callsOf(std::int32_t pid) {
        std::size_t n = 0;
        for (const auto& call : desktop.callLog().calls()) {
            n += (call.pid == pid && (call.operation == "ax.read" || call.operation == "ax.settable")) ? 1 : 0;
        }
        return n;
    }
};

// With default flags only the first two identifiers fire, and the other covered hosts and
// TextEdit's identifier report n/a.
TEST_F(ChromiumAXWarmKeeperTest, DefaultSwitchesFireForChromeAndCodexButNotForOtherCoveredHosts) {
    struct Case {
        const char* bundle;
        const char* outcome;
    };
    for (const auto& c : {Case{"com.google.Chrome", "fired"}, Case{"com.openai.codex", "fired"},
                          Case{"com.tinyspeck.slackmacgap", "n/a"}, Case{"com.microsoft.VSCode", "n/a"},
                          Case{"com.apple.TextEdit", "n/a"}}) {
        SCOPED_TRACE(c.bundle);
        EXPECT_EQ(keeper.stimulate(40, std::string(c.bundle), false).pressOutcome, c.outcome);
    }
    // A missing bundle identifier gets a token with generation 0 and n/a, and no read is started.
    EXPECT_EQ(keeper.stimulate(40, std::nullopt, false), (ChromiumWarmStimulusToken{0, 40, "n/a"}));

    // With terminalElectronChatBlindPaste off, a known browser and a missing identifier both
    // report off, yet the bundle behind the chromiumAXWarmKeeperCodex switch still fires with a
    // nonzero generation.
    setFlag(injection_flag_key::terminalElectronChatBlindPaste, false);
    EXPECT_EQ(keeper.stimulate(41, std::string("com.google.Chrome"), false), (ChromiumWarmStimulusToken{0, 41, "off"}));
    EXPECT_EQ(keeper.stimulate(41, std::nullopt, false).pressOutcome, "off");
    const auto codex = keeper.stimulate(42, std::string("com.openai.codex"), false);
    EXPECT_EQ(codex.pressOutcome, "fired");
    EXPECT_GT(codex.generation, 0u);

    // The Codex switch stored as a string counts as unset, so on; a stored false turns Codex off.
    ASSERT_TRUE(defaults.set(injection_flag_key::chromiumAXWarmKeeperCodex, PropertyValue("no")));
    EXPECT_EQ(keeper.stimulate(42, std::string("com.openai.codex"), false).pressOutcome, "fired");
    setFlag(injection_flag_key::chromiumAXWarmKeeperCodex, false);
    EXPECT_EQ(keeper.stimulate(42, std::string("com.openai.codex"), false).pressOutcome, "off");
    // Turning chromiumAXWarmKeeper on makes that bundle report n/a, while a browser outside the
    // default pair now fires.
    setFlag(injection_flag_key::chromiumAXWarmKeeper, true);
    EXPECT_EQ(keeper.stimulate(42, std::string("com.openai.codex"), false).pressOutcome, "n/a");
    EXPECT_EQ(keeper.stimulate(43, std::string("com.brave.Browser"), false).pressOutcome, "fired");
}

// At the press the token carries generation 1 and the report is in_flight, before any request has
// reached the process.
TEST_F(ChromiumAXWarmKeeperTest, AFiredReadIsInFlightUntilItsResultIsStoredOnTheMainThread) {
    auto page = fixtures::browserPageField(desktop);
    const auto token = keeper.stimulate(page.app.pid, std::string(fixtures::kChrome), false);
    EXPECT_EQ(token, (ChromiumWarmStimulusToken{1, page.app.pid, "fired"}));
    EXPECT_EQ(keeper.readResultAtInject(&token), (ChromiumWarmStimulusReport{"in_flight", -1, 0, 0, 0, 0}));
    EXPECT_EQ(callsOf(page.app.pid), 0u); // nothing is read on the press path

    // Draining the clock finishes the read: 11 requests, each counted as a success, an
    // API-disabled answer or a failure, and the same 11 in the call log. The application element's
    // time-out was lowered to 0.25f and has been put back.
    time.runUntilIdle();
    const auto report = keeper.readResultAtInject(&token);
    EXPECT_EQ(report.outcome, "complete");
    EXPECT_EQ(report.readsCompleted, 11);
    EXPECT_EQ(report.successfulReads + report.apiDisabledReads + report.failedReads, 11);
    EXPECT_GE(report.successfulReads, 8); // the application has no AXTitle or AXMainWindow to speak of
    EXPECT_EQ(callsOf(page.app.pid), 11u);
    EXPECT_TRUE(ax.lowered(desktop.accessibility().applicationElement(page.app.pid), 0.25f));
    EXPECT_TRUE(ax.unrestored().empty());
    const auto line = desktop.log().last("Warm-keeper one-shot");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("reads"), "11/11");
    EXPECT_EQ(line->field("evicted"), "no");
    EXPECT_EQ(line->field("outcome"), "complete");
    // A null token gets the n/a report rather than the figures of any read.
    EXPECT_EQ(keeper.readResultAtInject(nullptr), (ChromiumWarmStimulusReport{"n/a", -1, 0, 0, 0, 0}));
}

// At 200 ms a call, five reads take 1000 ms and reach the one-second deadline, so the report stops
// at 5 completed reads with elapsedMs in [1000, 1250) and outcome partial_deadline.
TEST_F(ChromiumAXWarmKeeperTest, ASlowApplicationIsCutByTheOneSecondDeadlineBetweenRequests) {
    auto page = fixtures::browserPageField(desktop);
    page.ax.setCallCost(200ms);
    const auto token = keeper.stimulate(page.app.pid, std::string(fixtures::kChrome), false);
    time.runUntilIdle();
    const auto report = keeper.readResultAtInject(&token);
    EXPECT_EQ(report.outcome, "partial_deadline");
    EXPECT_EQ(report.readsCompleted, 5);
    EXPECT_GE(report.elapsedMs, 1000);
    EXPECT_LT(report.elapsedMs, 1250);
}

// With the accessibility interface disabled the read still completes; the whole report must match,
// with all 11 reads counted as API-disabled.
TEST_F(ChromiumAXWarmKeeperTest, ADisabledInterfaceIsCountedAsApiDisabledReads) {
    auto page = fixtures::browserPageField(desktop);
    desktop.accessibility().setApiDisabled(true);
    const auto token = keeper.stimulate(page.app.pid, std::string(fixtures::kChrome), false);
    time.runUntilIdle();
    EXPECT_EQ(keeper.readResultAtInject(&token), (ChromiumWarmStimulusReport{"complete", 0, 11, 0, 11, 0}));
}

// Passing true as the third argument blocks the stimulus before anything fires: generation 0, no
// read or settable call even after draining the clock, and the report keeps blocked_secure.
TEST_F(ChromiumAXWarmKeeperTest, ASecureTargetIsNeverRead) {
    auto page = fixtures::browserSecureField(desktop);
    const auto token = keeper.stimulate(page.app.pid, std::string(fixtures::kChrome), true);
    EXPECT_EQ(token, (ChromiumWarmStimulusToken{0, page.app.pid, "blocked_secure"}));
    time.runUntilIdle();
    EXPECT_EQ(callsOf(page.app.pid), 0u);
    EXPECT_EQ(keeper.readResultAtInject(&token).outcome, "blocked_secure");
}

// The session fires at the press and again when the final focus accepts the same application, and the delivery
// reads the token in that same turn: the refresh is always in flight then, so the delivery reports the press's read
// once it has finished.
TEST_F(ChromiumAXWarmKeeperTest, TheDeliveryReportsThePressReadItsRefreshReplacedOnceThatOneHasFinished) {
    auto page = fixtures::browserPageField(desktop);
    desktop.accessibility().setApiDisabled(true); // every request of this application answers API-disabled
    const auto press = keeper.stimulate(page.app.pid, std::string(fixtures::kChrome), false);
    time.advance(3s); // the user speaks; the press read finishes meanwhile
    const auto refresh = keeper.stimulate(page.app.pid, std::string(fixtures::kChrome), false);
    // The refresh takes the next generation for the same process, and its report shows the
    // finished press read instead of its own in-flight state.
    EXPECT_EQ(refresh.generation, press.generation + 1);
    const ChromiumWarmStimulusReport pressRead{"complete", 0, 11, 0, 11, 0};
    EXPECT_EQ(keeper.readResultAtInject(&refresh), pressRead);
    // Still the press's figure after the refresh has finished too; the press token reads its own.
    time.runUntilIdle();
    EXPECT_EQ(keeper.readResultAtInject(&refresh), pressRead);
    EXPECT_EQ(keeper.readResultAtInject(&press), pressRead);
}

TEST_F(ChromiumAXWarmKeeperTest, TheDeliveryReportsTheRefreshWhileThePressReadIsStillInFlight) {
    auto page = fixtures::browserPageField(desktop);
    // The press read is slowed to 200 ms a call so that it is still running when the refresh fires
    // at once.
    page.ax.setCallCost(200ms);
    const auto press = keeper.stimulate(page.app.pid, std::string(fixtures::kChrome), false);
    const auto refresh = keeper.stimulate(page.app.pid, std::string(fixtures::kChrome), false);
    EXPECT_EQ(keeper.readResultAtInject(&refresh), (ChromiumWarmStimulusReport{"in_flight", -1, 0, 0, 0, 0}));
    // A press read cut by its deadline has finished as well: its figure is the one reported.
    time.runUntilIdle();
    const auto report = keeper.readResultAtInject(&refresh);
    EXPECT_EQ(report, keeper.readResultAtInject(&press));
    EXPECT_EQ(report.outcome, "partial_deadline");
}

// Two pages in different processes. Neither the other process's first read nor its read eleven
// minutes after the previous one reuses an earlier finished figure: both report in_flight.
TEST_F(ChromiumAXWarmKeeperTest, OnlyTheReadJustBeforeForTheSameProcessIsRefreshed) {
    auto page = fixtures::browserPageField(desktop);
    auto other = fixtures::browserPageField(desktop);
    ASSERT_NE(page.app.pid, other.app.pid);
    keeper.stimulate(page.app.pid, std::string(fixtures::kChrome), false);
    time.runUntilIdle();
    // Another application's read: its own figure.
    const auto elsewhere = keeper.stimulate(other.app.pid, std::string(fixtures::kChrome), false);
    EXPECT_EQ(keeper.readResultAtInject(&elsewhere).outcome, "in_flight");
    time.runUntilIdle();
    // The same application, but long after its last read (a later dictation): its own figure too.
    time.advance(11min);
    const auto later = keeper.stimulate(other.app.pid, std::string(fixtures::kChrome), false);
    EXPECT_EQ(keeper.readResultAtInject(&later).outcome, "in_flight");
}

// Nine stimuli for one process with no draining: the oldest token is reported evicted at once
// while the second is still in flight. After draining, the oldest stays evicted, the newest
// completes, and all nine one-shot lines are logged, the first marked evicted and the second not.
TEST_F(ChromiumAXWarmKeeperTest, NineStimuliEvictTheFirstWhoseLateResultIsLoggedAndDropped) {
    auto page = fixtures::browserPageField(desktop);
    std::vector<ChromiumWarmStimulusToken> tokens;
    for (int i = 0; i < 9; ++i) {
        tokens.push_back(keeper.stimulate(page.app.pid, std::string(fixtures::kChrome), false));
    }
    EXPECT_EQ(keeper.readResultAtInject(&tokens[0]), (ChromiumWarmStimulusReport{"evicted", -1, 0, 0, 0, 0}));
    EXPECT_EQ(keeper.readResultAtInject(&tokens[1]).outcome, "in_flight");
    time.runUntilIdle();
    EXPECT_EQ(keeper.readResultAtInject(&tokens[0]).outcome, "evicted");
    EXPECT_EQ(keeper.readResultAtInject(&tokens[8]).outcome, "complete");
    const auto lines = desktop.log().withMessage("Warm-keeper one-shot");
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].field("gen"), "1");
    EXPECT_EQ(lines[0].field("evicted"), "yes");
    EXPECT_EQ(lines[1].field("evicted"), "no");
}

// roleClass gives n/a for the first identifier and for no identifier, nil_role for a missing role,
// and otherwise sorts the role into text_shaped, trigger_role or other_role. The covered list
// holds 17 identifiers.
TEST_F(ChromiumAXWarmKeeperTest, RoleClassesAndAgesForDiagnostics) {
    const auto chrome = std::optional<std::string>("com.google.Chrome");
    EXPECT_EQ(ChromiumAXWarmKeeper::roleClass(std::string("com.apple.Safari"), std::string("AXTextArea")), "n/a");
    EXPECT_EQ(ChromiumAXWarmKeeper::roleClass(std::nullopt, std::string("AXTextArea")), "n/a");
    EXPECT_EQ(ChromiumAXWarmKeeper::roleClass(std::string("notion.id"), std::nullopt), "nil_role");
    EXPECT_EQ(ChromiumAXWarmKeeper::roleClass(chrome, std::string("AXText")), "text_shaped");
    EXPECT_EQ(ChromiumAXWarmKeeper::roleClass(std::string("com.tinyspeck.slackmacgap"), std::string("AXApplication")),
              "trigger_role");
    EXPECT_EQ(ChromiumAXWarmKeeper::roleClass(chrome, std::string("AXButton")), "other_role");
    EXPECT_EQ(ChromiumAXWarmKeeper::warmKeeperCoveredBundleIDs().bundleIdentifiers().size(), 17u);

    // secondsSinceLabel gives nil without a time and rounds down to whole seconds, so 2999 ms
    // gives 2; a time in the future gives 0.
    const auto now = time.wallNow();
    EXPECT_EQ(ChromiumAXWarmKeeper::secondsSinceLabel(std::nullopt, now), "nil");
    EXPECT_EQ(ChromiumAXWarmKeeper::secondsSinceLabel(now - 2999ms, now), "2");
    EXPECT_EQ(ChromiumAXWarmKeeper::secondsSinceLabel(now + 5s, now), "0");
}

} // namespace
} // namespace orvane
