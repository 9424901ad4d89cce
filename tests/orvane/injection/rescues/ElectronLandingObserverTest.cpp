/*
 * Checks three parts of the Electron paste landing code. The first is decideElectronPastePolicy,
 * which turns a host surface, a bundle id, options, the defaults flags and a random source into a
 * paste policy. The second is the observer's timed observation, which reads a candidate and a
 * focused element on each tick and records what it sees into a shared
 * ElectronLandingObservationBox. The third is the notification spike, which a later install
 * supersedes and which disarms itself when its window ends. The observer runs on the base
 * fixture's simulated clock, so time.advance drives its ticks.
 */
#include "orvane/injection/rescues/ElectronLandingObserver.h"
#include "RescueTestSupport.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using Policy = ElectronPastePolicyState;

class ElectronLandingObserverTest : public testsupport::RescueTestBase {
protected:
    // Built from the fixture's clock, accessibility double, defaults and logger, so the flags set
    // by setFlag and time.advance reach it directly.
    ElectronLandingObserver observer{time, ax, defaults, logger()};
    const std::optional<std::string> claude = std::string("com.anthropic.claudefordesktop");

    // Fixes the bundle to the Claude desktop id and passes empty options, so each test varies only
    // the surface and the flags.
    Policy decide(HostSurface surface = HostSurface::electronChatComposer) {
        return decideElectronPastePolicy(surface, claude, {}, defaults, desktop.crypto());
    }
};

TEST_F(ElectronLandingObserverTest, ThePolicyTableAndItsFairCoin) {
    EXPECT_EQ(decide(), Policy::legacy);
    // The shadow flag turns on observation only for the Electron chat composer surface of this one
    // bundle; another surface, another bundle or no bundle stays legacy.
    setFlag(injection_flag_key::electronLandingShadow, true);
    EXPECT_EQ(decide(), Policy::shadowObserve);
    EXPECT_EQ(decide(HostSurface::nativeChatComposer), Policy::legacy);
    EXPECT_EQ(decideElectronPastePolicy(HostSurface::electronChatComposer, std::string("com.openai.chat"), {}, defaults,
                                        desktop.crypto()),
              Policy::legacy);
    EXPECT_EQ(
        decideElectronPastePolicy(HostSurface::electronChatComposer, std::nullopt, {}, defaults, desktop.crypto()),
        Policy::legacy);

    setFlag(injection_flag_key::electronLandingAB, true);
    int writes = 0;
    // For each seed, reseeding and deciding again must give the same arm, so the split depends
    // only on the random source's state. Over 64 seeds the expected count is 32 writes, and the
    // bounds 16..48 accept a roughly fair coin.
    for (std::uint64_t seed = 1; seed <= 64; ++seed) {
        desktop.crypto().reseed(seed);
        const auto arm = decide();
        ASSERT_TRUE(arm == Policy::abWrite || arm == Policy::abNoWrite);
        desktop.crypto().reseed(seed);
        EXPECT_EQ(decide(), arm); // one draw per paste, decided by the source alone
        writes += arm == Policy::abWrite ? 1 : 0;
    }
    EXPECT_GT(writes, 16);
    EXPECT_LT(writes, 48);

    // The enforce flag outranks the A/B split, but passing options with enforce false keeps the
    // result away from enforceFailOpen.
    setFlag(injection_flag_key::electronFailOpenEnforce, true);
    EXPECT_EQ(decide(), Policy::enforceFailOpen);
    EXPECT_EQ(decideElectronPastePolicy(HostSurface::electronChatComposer, claude, {.enforce = false}, defaults,
                                        desktop.crypto()) == Policy::enforceFailOpen,
              false);
    EXPECT_TRUE(enforceVetoApplies(Policy::enforceFailOpen, true));
    EXPECT_FALSE(enforceVetoApplies(Policy::shadowObserve, true));
    EXPECT_FALSE(observesLanding(Policy::legacy));
    EXPECT_TRUE(observesLanding(Policy::abNoWrite));
}

TEST_F(ElectronLandingObserverTest, TheObservationTicksUntilTheFieldShowsThePastedText) {
    auto chat = fixtures::webRuntimeChat(desktop, 0ms, "com.anthropic.claudefordesktop");
    chat.ax.setDark(false);
    const auto field = elementOf(chat.composer);
    // The baseline is read before the paste, while the composer shows only its placeholder.
    const auto baseline = ElectronLandingBaseline::capture(read(), field);
    EXPECT_EQ(baseline.description(), "len=16,num=16,range=0:0"); // the placeholder echo of an empty composer
    // The text appears at 120 ms, between the second tick (100 ms) and the third (180 ms).
    desktop.at(120ms, [&] { chat.composer.setValue("Message #general hello"); });
    auto box = std::make_shared<ElectronLandingObservationBox>();
    // The focused element is the candidate itself: it is observed once.
    auto task = observer.startObservation(field, baseline, field, baseline, " hello", box);
    ASSERT_TRUE(task);
    time.advance(1s);
    ASSERT_TRUE(task->isDone());
    EXPECT_TRUE(box->completed);
    EXPECT_EQ(box->ticksRun, 3); // ticks at 40, 100 and 180 ms; the text shows at the third
    // Tick indexes are zero-based, so the third tick is index 2; the focused side reads nothing
    // because the candidate and the focused element are the same.
    EXPECT_EQ(box->candidateContainsAtTick, 2);
    EXPECT_EQ(box->candidateGrowthAtTick, std::nullopt);
    EXPECT_EQ(box->focusedReadableTicks, 0);
    EXPECT_EQ(box->candidateReadableTicks, 3);
    EXPECT_EQ(box->perTickMs.size(), 3u);
    EXPECT_GE(box->totalMs, 180);
    EXPECT_LT(box->totalMs, 190);
    EXPECT_EQ(box->telemetryFields().at("elp_obs_candidate_contains"), "2");
}

TEST_F(ElectronLandingObserverTest, ABaselineWithoutLengthsRecordsNothingAndNoBaselineStartsNothing) {
    auto chat = fixtures::webRuntimeChat(desktop, 0ms, "com.anthropic.claudefordesktop");
    chat.ax.setDark(false);
    const auto field = elementOf(chat.composer);
    // Without a candidate baseline no task is returned at all.
    EXPECT_FALSE(observer.startObservation(field, std::nullopt, std::nullopt, std::nullopt, "hi",
                                           std::make_shared<ElectronLandingObservationBox>()));
    chat.composer.setValue("hi there");
    auto box = std::make_shared<ElectronLandingObservationBox>();
    ElectronLandingBaseline rangeOnly;
    rangeOnly.selectedRange = platform::AXTextRange{0, 0};
    // This baseline has only a selected range and no lengths, so nothing counts as contains or
    // growth even though the field already holds "hi". The run goes until the deadline.
    auto task = observer.startObservation(field, rangeOnly, std::nullopt, std::nullopt, "hi", box);
    ASSERT_TRUE(task);
    time.advance(1s);
    EXPECT_EQ(box->candidateContainsAtTick, std::nullopt);
    EXPECT_EQ(box->candidateGrowthAtTick, std::nullopt);
    EXPECT_EQ(box->ticksRun, 5); // the fifth wakes at 380 ms and a bit, still before the 0.4 s deadline
    EXPECT_TRUE(box->completed);

    // Text already there at the first tick in every observed element: one tick.
    auto quick = std::make_shared<ElectronLandingObservationBox>();
    // The composer already holds "hi there" and this editor holds "xx hi", so both contain the
    // text at tick 0 and the observation ends after one tick.
    auto other = fixtures::nativeTextEditor(desktop, "xx hi");
    const auto first =
        observer.startObservation(field, ElectronLandingBaseline{0, std::nullopt, std::nullopt}, elementOf(other.field),
                                  ElectronLandingBaseline{3, 3, std::nullopt}, "hi", quick);
    time.advance(1s);
    EXPECT_TRUE(first->isDone());
    EXPECT_EQ(quick->ticksRun, 1);
    EXPECT_EQ(quick->perTickMs.size(), 1u);
    EXPECT_EQ(quick->focusedContainsAtTick, 0);
}

TEST_F(ElectronLandingObserverTest, TheSpikeIsArmedSupersededAndDisarmedWhenItsWindowEnds) {
    auto chat = fixtures::webRuntimeChat(desktop, 0ms, "com.anthropic.claudefordesktop");
    // The spike flag is still off here, so this install arms nothing.
    observer.installSpike(chat.app.pid, 2000);
    EXPECT_FALSE(observer.hasArmedSpike()); // its switch is off
    setFlag(injection_flag_key::electronLandingAXObserverSpike, true);
    observer.installSpike(chat.app.pid, 2000);
    ASSERT_TRUE(observer.hasArmedSpike());
    EXPECT_EQ(desktop.log().last("elp_spike armed")->field("notifications"),
              "AXFocusedUIElementChanged,AXValueChanged");
    time.advance(500ms);
    // Reinstalling at 500 ms replaces the first spike, whose window would end at 2000 ms; the new
    // window runs to 2500 ms.
    observer.installSpike(chat.app.pid, 2000);
    EXPECT_EQ(desktop.log().last("elp_spike disarmed")->field("reason"), "superseded");
    time.advance(1900ms); // the first window would have ended here: nothing more happens
    EXPECT_EQ(desktop.log().withMessage("elp_spike disarmed").size(), 1u);
    // Time is now 2600 ms, past the second window's end at 2500 ms, so it disarms with
    // window_elapsed.
    time.advance(200ms);
    EXPECT_EQ(desktop.log().last("elp_spike disarmed")->field("reason"), "window_elapsed");
    EXPECT_FALSE(observer.hasArmedSpike());
}

} // namespace
} // namespace orvane
