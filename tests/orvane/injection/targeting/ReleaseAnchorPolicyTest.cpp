/*
 * Tests the release-anchor policy, which decides at a finalize whether to keep the target captured
 * at the press or to offer a fresh candidate in the application the user moved to during the hold.
 * The prefilter tables start from one credible move and change a few fields per case. Each case
 * checks the keepPress reason, or the freshCandidate dwell, that the prefilter returns. Other
 * tests check the raw names of finalize sources, which sources and settings are evaluated at all,
 * and how stored settings are read and clamped. A fixture on a simulated desktop and virtual clock
 * gathers real input from a frontmost activation tracker and a self-activation log, then runs the
 * same prefilter on it.
 */
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"
#include "concurrency/VirtualTime.h"
#include "orvane/injection/routes/SelfActivationLog.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using AnchorPolicy = ReleaseAnchorPolicy;
using AnchorSource = ReleaseAnchorPolicy::FinalizeSource;
using AnchorDecision = ReleaseAnchorPolicy::PrefilterDecision;

// Pressed in Mail (pid 100), moved to Notes (pid 200) 0.5 s before the release, the hold setting on: a credible move.
AnchorPolicy::PrefilterInput releaseAnchorCredibleMove() {
    // Every field is set so that each rule passes: the hold setting is on, a 1.0 s hold is well
    // above the tap threshold, the frontmost pid and bundle both differ from the press's, the
    // press application still runs, and the newest activation sample is the frontmost's own. The
    // expected dwell is 10.5 − 10.0 = 0.5 s, which is 500 ms against a 300 ms minimum.
    AnchorPolicy::PrefilterInput input;
    input.holdFlagEnabled = true;
    input.finalizeSource = AnchorSource::release;
    input.holdDurationSeconds = 1.0;
    input.pressTargetPid = 100;
    input.pressTargetBundleID = "com.apple.mail";
    input.pressAppRunning = true;
    input.frontmostPid = 200;
    input.frontmostBundleID = "com.apple.Notes";
    input.frontmostPidAtWindowStart = 100;
    input.frontmostBundleIDAtWindowStart = "com.apple.mail";
    input.lastActivationOfFrontmost = FrontmostActivationSample{10.0, 200, "com.apple.Notes"};
    // The newest sample is the frontmost's last activation. Cases below break this match to show
    // that a later activation by anything else makes the move unobserved.
    input.newestActivationSample = input.lastActivationOfFrontmost;
    input.nowUptimeSeconds = 10.5;
    input.minDwellMs = 300;
    return input;
}

TEST(ReleaseAnchorPolicy, PrefilterDecidesByTheFirstRuleThatApplies) {
    // Holds a label, an edit of the credible input and the decision expected. The hold cases
    // bracket a 0.45 s threshold: 0.45 passes, while 0.449 and NaN are taps, because every
    // comparison with NaN is false.
    struct Case {
        const char* name;
        std::function<void(AnchorPolicy::PrefilterInput&)> change;
        AnchorDecision expected;
    };
    // Each case copies the credible move and changes one to three fields, so the expected reason
    // names the check that this change trips. Where a case also flips an earlier field, it shows
    // which check answers first.
    const std::vector<Case> cases = {
        {"credible move", [](auto&) {}, AnchorDecision::freshCandidate(500)},
        {"audio route change", [](auto& in) { in.finalizeSource = AnchorSource::audioRouteChange; },
         AnchorDecision::keepPress("audio_route_change")},
        {"release with the hold setting off", [](auto& in) { in.holdFlagEnabled = false; },
         AnchorDecision::keepPress("flag_off")},
        {"release with only the lock setting on",
         [](auto& in) {
             // With only the lock setting on, a release still reports flag_off: the lock setting
             // matters only for lock-off finalizes.
             in.holdFlagEnabled = false;
             in.lockFlagEnabled = true;
         },
         AnchorDecision::keepPress("flag_off")},
        {"lock-off with both settings off",
         [](auto& in) {
             // A lock-off with neither setting reports flag_off. With only the hold setting it
             // reports lock_mode_ignored, and with the lock setting it is judged like a release
             // and accepted.
             in.finalizeSource = AnchorSource::lockOff;
             in.holdFlagEnabled = false;
         },
         AnchorDecision::keepPress("flag_off")},
        {"lock-off with only the hold setting on", [](auto& in) { in.finalizeSource = AnchorSource::lockOff; },
         AnchorDecision::keepPress("lock_mode_ignored")},
        {"lock-off with only the lock setting on",
         [](auto& in) {
             in.finalizeSource = AnchorSource::lockOff;
             in.holdFlagEnabled = false;
             in.lockFlagEnabled = true;
         },
         AnchorDecision::freshCandidate(500)},
        {"hold of exactly the threshold", [](auto& in) { in.holdDurationSeconds = 0.45; },
         AnchorDecision::freshCandidate(500)},
        {"hold just below the threshold", [](auto& in) { in.holdDurationSeconds = 0.449; },
         AnchorDecision::keepPress("tap_ignored")},
        {"hold that does not compare",
         [](auto& in) { in.holdDurationSeconds = std::numeric_limits<double>::quiet_NaN(); },
         AnchorDecision::keepPress("tap_ignored")},
        {"no press target", [](auto& in) { in.pressTargetPid.reset(); }, AnchorDecision::keepPress("no_press_target")},
        {"no frontmost application", [](auto& in) { in.frontmostPid.reset(); },
         AnchorDecision::keepPress("no_frontmost")},
        {"still in the press process", [](auto& in) { in.frontmostPid = 100; },
         AnchorDecision::keepPress("no_cross_app_move")},
        {"press target without bundle", [](auto& in) { in.pressTargetBundleID.reset(); },
         AnchorDecision::keepPress("no_bundle_identity")},
        {"frontmost without bundle", [](auto& in) { in.frontmostBundleID.reset(); },
         AnchorDecision::keepPress("no_bundle_identity")},
        {"second process of the same application", [](auto& in) { in.frontmostBundleID = "com.apple.mail"; },
         AnchorDecision::keepPress("same_bundle_move_ignored")},
        {"press application gone", [](auto& in) { in.pressAppRunning = false; },
         AnchorDecision::keepPress("press_app_dead")},
        {"no activation, frontmost since the hold began",
         [](auto& in) {
             // With no recorded activation, a frontmost that already held the front (same pid and
             // bundle) when the window opened still counts as a credible move. Its dwell is -1
             // because there is no activation time to measure from.
             in.lastActivationOfFrontmost.reset();
             in.frontmostPidAtWindowStart = 200;
             in.frontmostBundleIDAtWindowStart = "com.apple.Notes";
         },
         AnchorDecision::freshCandidate(-1)},
        {"no activation, another application at the window start",
         [](auto& in) { in.lastActivationOfFrontmost.reset(); }, AnchorDecision::keepPress("activation_unobserved")},
        {"no activation, window start without bundle",
         [](auto& in) {
             // Without a bundle at the window start, the match with the current frontmost cannot
             // be shown, so the move is treated as unobserved.
             in.lastActivationOfFrontmost.reset();
             in.frontmostPidAtWindowStart = 200;
             in.frontmostBundleIDAtWindowStart.reset();
         },
         AnchorDecision::keepPress("activation_unobserved")},
        {"another application activated last",
         [](auto& in) {
             // An activation of pid 300 at 10.2 is newer than the frontmost's own at 10.0, so the
             // newest sample no longer vouches for the frontmost.
             in.newestActivationSample = FrontmostActivationSample{10.2, 300, "com.apple.Safari"};
         },
         AnchorDecision::keepPress("activation_unobserved")},
        {"newest sample without bundle",
         [](auto& in) {
             // This sample has the same pid and time as the frontmost's activation, but with no
             // bundle it does not equal that activation.
             in.newestActivationSample = FrontmostActivationSample{10.0, 200, std::nullopt};
         },
         AnchorDecision::keepPress("activation_unobserved")},
        {"no newest sample", [](auto& in) { in.newestActivationSample.reset(); },
         AnchorDecision::keepPress("activation_unobserved")},
        {"own activation", [](auto& in) { in.lastActivationIsSelf = true; },
         AnchorDecision::keepPress("self_activation_ignored")},
        {"dwell equal to the minimum", [](auto& in) { in.nowUptimeSeconds = 10.3; },
         AnchorDecision::freshCandidate(300)},
        {"dwell one millisecond short", [](auto& in) { in.nowUptimeSeconds = 10.299; },
         AnchorDecision::keepPress("dwell_short", 299)},
        {"no minimum dwell",
         [](auto& in) {
             // Dwell is (now − activation) in ms, rounded to the nearest millisecond. Now 10.3
             // gives 300, equal to the minimum and accepted. Now 10.299 gives 299, which is
             // refused, and the value is carried in the decision. Now 10.3125 gives 312.5, which
             // rounds away from zero to 313. Here 10.0 gives 0, which passes a zero minimum.
             in.minDwellMs = 0;
             in.nowUptimeSeconds = 10.0;
         },
         AnchorDecision::freshCandidate(0)},
        {"half a millisecond rounds away from zero", [](auto& in) { in.nowUptimeSeconds = 10.3125; },
         AnchorDecision::freshCandidate(313)},
    };
    // Each case starts from a fresh credible move, so no change carries into the next case.
    // SCOPED_TRACE names the case in any failure.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto input = releaseAnchorCredibleMove();
        testCase.change(input);
        EXPECT_EQ(AnchorPolicy::prefilter(input), testCase.expected);
    }
}

// rawValue and finalizeSourceFromRaw round-trip every source. Parsing is exact and case-sensitive,
// so "Release" and the camel-case "lockOff" yield no source.
TEST(ReleaseAnchorPolicy, FinalizeSourceRawValuesAreExact) {
    for (auto source : {AnchorSource::release, AnchorSource::lockOff, AnchorSource::audioRouteChange}) {
        EXPECT_EQ(AnchorPolicy::finalizeSourceFromRaw(AnchorPolicy::rawValue(source)), source);
    }
    EXPECT_EQ(AnchorPolicy::rawValue(AnchorSource::lockOff), "lock_off");
    EXPECT_EQ(AnchorPolicy::rawValue(AnchorSource::audioRouteChange), "audio_route_change");
    EXPECT_FALSE(AnchorPolicy::finalizeSourceFromRaw("Release"));
    EXPECT_FALSE(AnchorPolicy::finalizeSourceFromRaw("lockOff"));
}

TEST(ReleaseAnchorPolicy, OnlyReleasesAndLockOffsWithTheirSettingAndAnOpenWindowAreEvaluated) {
    struct Case {
        AnchorSource source;
        bool hold;
        bool lock;
        bool observing;
        bool expected;
    };
    // A release needs the hold setting and an observing window. A lock-off is evaluated with
    // either setting. An audio route change never is, even with both settings on and the window
    // observing. Only the release is tried with the window closed.
    const std::vector<Case> cases = {
        {AnchorSource::release, true, false, true, true},          {AnchorSource::release, false, true, true, false},
        {AnchorSource::release, true, false, false, false},        {AnchorSource::lockOff, false, true, true, true},
        {AnchorSource::lockOff, true, false, true, true},          {AnchorSource::lockOff, false, false, true, false},
        {AnchorSource::audioRouteChange, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(AnchorPolicy::rawValue(c.source)) + (c.hold ? " hold" : "") + (c.lock ? " lock" : "") +
                     (c.observing ? " observing" : ""));
        EXPECT_EQ(AnchorPolicy::evaluatesFinalize(c.source, c.hold, c.lock, c.observing), c.expected);
    }
}

// With nothing stored the minimum dwell is 300 ms. Stored integers are clamped to 0…5000 (−20 → 0,
// 9000 → 5000), a double is truncated (120.7 → 120), and a string reads as 0.
TEST(ReleaseAnchorPolicy, TheMinimumDwellSettingDefaultsTo300AndIsClamped) {
    platform::sim::SimPreferencesSuite defaults{"channel"};
    EXPECT_EQ(AnchorPolicy::minimumDwellMs(defaults), 300);
    const std::vector<std::pair<platform::PropertyValue, std::int64_t>> stored = {
        {platform::PropertyValue(std::int64_t{-20}), 0},
        {platform::PropertyValue(std::int64_t{9000}), 5000},
        {platform::PropertyValue(std::int64_t{450}), 450},
        {platform::PropertyValue(120.7), 120},
        {platform::PropertyValue("fast"), 0},
    };
    // Each value overwrites the same key, so every read sees only the value just stored.
    for (const auto& [value, expected] : stored) {
        ASSERT_TRUE(defaults.set(release_anchor_key::holdMoveFreshAnchorMinDwellMs, value));
        EXPECT_EQ(AnchorPolicy::minimumDwellMs(defaults), expected);
    }
}

// Both move settings read false while unset, and storing true under the lock key turns on only the
// lock setting.
TEST(ReleaseAnchorPolicy, TheMoveSettingsAreOffUntilSwitchedOn) {
    platform::sim::SimPreferencesSuite defaults{"channel"};
    EXPECT_FALSE(AnchorPolicy::holdMoveFreshAnchorEnabled(defaults));
    EXPECT_FALSE(AnchorPolicy::lockMoveFreshAnchorEnabled(defaults));
    ASSERT_TRUE(defaults.set(release_anchor_key::lockMoveFreshAnchor, platform::PropertyValue(true)));
    EXPECT_FALSE(AnchorPolicy::holdMoveFreshAnchorEnabled(defaults));
    EXPECT_TRUE(AnchorPolicy::lockMoveFreshAnchorEnabled(defaults));
}

// The evidence gathered on a simulated desktop: pressed in Mail, the user clicks Notes during the hold.
class ReleaseAnchorEvidenceTest : public ::testing::Test {
protected:
    // The desktop and tracker share this virtual clock, so each advance fixes activation times
    // exactly and uptimeSeconds reads the same clock.
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    // Members initialize in declaration order: the press application is launched frontmost before
    // the second application. The tracker and the press capture are built only after both exist.
    platform::sim::SimRunningApp& mail = desktop.launchFrontmost({.bundleIdentifier = "com.apple.mail"});
    platform::sim::SimRunningApp& notes = desktop.launch({.bundleIdentifier = "com.apple.Notes"});
    std::shared_ptr<FrontmostActivationTracker> tracker =
        std::make_shared<FrontmostActivationTracker>(time, desktop.workspace());
    SelfActivationLog selfActivations;
    // The press capture holds just the press application's pid and bundle.
    std::optional<FocusedElementCapture> pressTarget = pressCapture();

    std::optional<FocusedElementCapture> pressCapture() {
        FocusedElementCapture capture;
        capture.processIdentifier = mail.pid;
        capture.bundleIdentifier = "com.apple.mail";
        return capture;
    }
    // Converts the clock's uptime to seconds as a double, the unit the policy input uses for its
    // timestamps.
    double uptimeSeconds() { return std::chrono::duration<double>(time.uptime().time_since_epoch()).count(); }
    // Turns on the hold setting, then drains queued launch work before beginWindow. The window
    // therefore opens with the press application frontmost, which the tests read back as
    // frontmostPidAtWindowStart.
    void SetUp() override {
        ASSERT_TRUE(defaults.set(release_anchor_key::holdMoveFreshAnchor, platform::PropertyValue(true)));
        time.runUntilIdle();
        tracker->beginWindow();
    }
    AnchorPolicy::PrefilterInput gather(double holdSeconds) {
        // Runs pending work first, so the tracker has seen every activation that bringToFront
        // posted before the input is gathered at the current uptime.
        time.runUntilIdle();
        return AnchorPolicy::gatherInput({defaults, AnchorSource::release, holdSeconds, pressTarget,
                                          desktop.workspace(), *tracker, selfActivations, uptimeSeconds()});
    }
};

// The second application comes to the front 200 ms into the hold and stays 500 ms until the
// release at 0.7 s. The gathered dwell is therefore 500 ms, and the newest sample is that
// application's own activation.
TEST_F(ReleaseAnchorEvidenceTest, AMoveToAnotherApplicationDuringTheHoldIsACredibleMove) {
    time.advance(200ms);
    desktop.workspace().bringToFront(notes.pid);
    time.advance(500ms);
    const auto input = gather(0.7);
    EXPECT_EQ(input.frontmostPid, notes.pid);
    EXPECT_EQ(input.frontmostPidAtWindowStart, mail.pid);
    EXPECT_TRUE(input.pressAppRunning);
    EXPECT_EQ(input.minDwellMs, 300);
    ASSERT_TRUE(input.lastActivationOfFrontmost);
    EXPECT_EQ(input.newestActivationSample, input.lastActivationOfFrontmost);
    EXPECT_EQ(AnchorPolicy::prefilter(input), AnchorDecision::freshCandidate(500));
}

// A switch 500 ms in, followed by a release 120 ms later: 120 ms is below the 300 ms minimum, so
// the decision carries 120 as the short dwell.
TEST_F(ReleaseAnchorEvidenceTest, AMoveTooShortBeforeTheReleaseKeepsThePressTarget) {
    time.advance(500ms);
    desktop.workspace().bringToFront(notes.pid);
    time.advance(120ms);
    EXPECT_EQ(AnchorPolicy::prefilter(gather(0.62)), AnchorDecision::keepPress("dwell_short", 120));
}

// The self activation is logged for the second application's pid at the same uptime as the switch,
// so the gathered input marks its activation as self.
TEST_F(ReleaseAnchorEvidenceTest, AnActivationThisApplicationAskedForIsNoMoveOfTheUser) {
    time.advance(100ms);
    selfActivations.recordSelfActivation(notes.pid, uptimeSeconds());
    desktop.workspace().bringToFront(notes.pid);
    time.advance(600ms);
    const auto input = gather(0.7);
    EXPECT_TRUE(input.lastActivationIsSelf);
    EXPECT_EQ(AnchorPolicy::prefilter(input), AnchorDecision::keepPress("self_activation_ignored"));
}

// Quitting the press application while the other one is frontmost makes pressAppRunning false. The
// decision names the gone press application, although the move is otherwise credible.
TEST_F(ReleaseAnchorEvidenceTest, APressApplicationThatQuitDuringTheHoldKeepsThePressTarget) {
    desktop.workspace().bringToFront(notes.pid);
    desktop.workspace().quit(mail.pid);
    time.advance(600ms);
    const auto input = gather(0.6);
    EXPECT_FALSE(input.pressAppRunning);
    EXPECT_EQ(AnchorPolicy::prefilter(input), AnchorDecision::keepPress("press_app_dead"));
}

// Going to the second application and back gives two activations, yet the frontmost pid is the
// press's again, so no cross-application move is found.
TEST_F(ReleaseAnchorEvidenceTest, ComingBackToThePressApplicationIsNoCrossApplicationMove) {
    desktop.workspace().bringToFront(notes.pid);
    time.advance(300ms);
    desktop.workspace().bringToFront(mail.pid);
    time.advance(400ms);
    EXPECT_EQ(AnchorPolicy::prefilter(gather(0.7)), AnchorDecision::keepPress("no_cross_app_move"));
    EXPECT_EQ(tracker->activationCount(), 2);
}

} // namespace
} // namespace orvane
