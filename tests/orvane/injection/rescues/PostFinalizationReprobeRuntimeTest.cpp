/*
 * Tests the post-finalization re-probe rules. These decide when a re-probe is entered and for
 * which bundles it is enabled. They also place a field in the upper or lower quarter of its window
 * and compare frames. Candidates are collected as snapshots of the text inputs under a target,
 * within count limits and a deadline. Verification later re-reads those snapshots to find the one
 * that now holds the transcript it did not hold before. The collecting and verifying calls share
 * the snapshots and a deadline measured in continuous time, so they must be called in that order.
 */
#include "orvane/injection/rescues/PostFinalizationReprobeRuntime.h"
#include "RescueTestSupport.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using ReprobeRules = PostFinalizationReprobeRuntime;
using EntryReason = PostFinalizationReprobeRuntime::EntryReason;

class PostFinalizationReprobeRuntimeTest : public testsupport::RescueTestBase {};

TEST_F(PostFinalizationReprobeRuntimeTest, EntryReasonsAndTheMessengerTargetTest) {
    const auto slack = std::optional<std::string>("com.tinyspeck.slackmacgap");
    const auto telegram = std::optional<std::string>("ru.keepcoder.Telegram");
    EXPECT_EQ(ReprobeRules::entryReason(slack, std::string("AXWindow")), EntryReason::unresolvedPressTarget);
    EXPECT_EQ(ReprobeRules::entryReason(slack, std::string("AXTextArea")), std::nullopt);
    EXPECT_EQ(ReprobeRules::entryReason(telegram, std::string("AXTextArea")), EntryReason::telegramResolvedTextTarget);
    EXPECT_EQ(ReprobeRules::entryReason(telegram, std::string("AXButton")), std::nullopt);
    // A Telegram press without a role counts as unresolved, the same as an application or window
    // target.
    EXPECT_EQ(ReprobeRules::entryReason(telegram, std::nullopt), EntryReason::unresolvedPressTarget);
    EXPECT_EQ(ReprobeRules::entryReason(std::nullopt, std::string("AXApplication")),
              EntryReason::unresolvedPressTarget);
    // A missing role or a group still counts as a Telegram field target, but a button does not.
    EXPECT_TRUE(ReprobeRules::isTelegramFieldTarget(telegram, std::nullopt));
    EXPECT_TRUE(ReprobeRules::isTelegramFieldTarget(telegram, std::string("AXGroup")));
    EXPECT_FALSE(ReprobeRules::isTelegramFieldTarget(telegram, std::string("AXButton")));
    EXPECT_FALSE(ReprobeRules::isTelegramFieldTarget(slack, std::string("AXTextArea")));

    // With default flags the re-probe is on for Slack but off for Discord and Notes. Discord needs
    // its own flag, and turning the general flag off disables Slack too.
    EXPECT_TRUE(ReprobeRules::isReprobeEnabled(slack, defaults));
    EXPECT_FALSE(ReprobeRules::isReprobeEnabled(std::string("com.hnc.Discord"), defaults));
    EXPECT_FALSE(ReprobeRules::isReprobeEnabled(std::string("com.apple.Notes"), defaults));
    setFlag(injection_flag_key::discordSmartInsertion, true);
    EXPECT_TRUE(ReprobeRules::isReprobeEnabled(std::string("com.hnc.Discord"), defaults));
    setFlag(injection_flag_key::electronPostFinalizationReprobe, false);
    EXPECT_FALSE(ReprobeRules::isReprobeEnabled(slack, defaults));
}

TEST_F(PostFinalizationReprobeRuntimeTest, QuarterGeometryPlacesAFieldOnItsSurface) {
    const platform::Rect window{{100, 100}, {1000, 900}};
    const platform::Rect composer{{200, 950}, {300, 40}}; // bottom 990 is past 100 + 675
    const platform::Rect search{{200, 120}, {300, 40}};   // bottom 160 <= 325, middle 140 above 550
    // The window spans y 100..1000: the lower quarter starts at 100 + 675 = 775 and the upper
    // quarter ends at 100 + 225 = 325.
    EXPECT_TRUE(rectInWindowLowerQuarter(composer, window));
    EXPECT_FALSE(rectInWindowUpperQuarter(composer, window));
    EXPECT_TRUE(rectInWindowUpperQuarter(search, window));
    EXPECT_FALSE(rectInWindowLowerQuarter(search, window));
    const platform::Rect wide{{95, 950}, {1010, 40}}; // 5 points past either side
    EXPECT_FALSE(rectInWindowLowerQuarter(wide, window));
    EXPECT_FALSE(rectInWindowUpperQuarter(wide, window));
    EXPECT_FALSE(rectInWindowLowerQuarter(std::nullopt, window));
    // A field with zero width is never placed in a quarter.
    EXPECT_FALSE(rectInWindowLowerQuarter(platform::Rect{{200, 950}, {0, 40}}, window));
    // The rescue services answer capture's quarter tests with the same rules.
    EXPECT_TRUE(services.rectInWindowLowerQuarter(composer, window));
    EXPECT_TRUE(services.rectInWindowUpperQuarter(search, window));

    // Offsets of 1.5 and 2 points and a 2 point height change all pass with a tolerance of 2.0,
    // while a 3 point shift fails, so the tolerance is inclusive.
    EXPECT_TRUE(framesNearlyEqual(composer, platform::Rect{{201.5, 948}, {300, 42}}, 2.0));
    EXPECT_FALSE(framesNearlyEqual(composer, platform::Rect{{203, 950}, {300, 40}}, 2.0));
    EXPECT_FALSE(framesNearlyEqual(composer, std::nullopt, 2.0));
    EXPECT_TRUE(framesAreUsable(composer, window));
    const double inf = std::numeric_limits<double>::infinity();
    // An infinite origin, or a window with zero height, makes the frames unusable.
    EXPECT_FALSE(framesAreUsable(platform::Rect{{inf, 0}, {10, 10}}, window));
    EXPECT_FALSE(framesAreUsable(composer, platform::Rect{{0, 0}, {10, 0}}));
}

TEST_F(PostFinalizationReprobeRuntimeTest, CandidatesAreTheTextInputsUnderTheTargetWithinItsLimits) {
    auto editor = fixtures::codeEditorWithTerminal(desktop);
    const auto deadline = time.now() + 300ms;
    // The editor and the terminal's text area are the two text inputs under the window.
    const auto snapshots = ReprobeRules::collectReprobeCandidates(read(), elementOf(editor.window), 250, 12, deadline);
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].element, elementOf(editor.editor));
    EXPECT_EQ(snapshots[0].preValue, "int main() {}\n");
    // 14 is the 13 visible characters plus the trailing newline.
    EXPECT_EQ(snapshots[0].preNumChars, 14);
    EXPECT_EQ(snapshots[1].role, "AXTextArea");
    // Lowering the fourth argument to 1 yields no candidates and lowering the third to 4 yields
    // one; a deadline already reached yields none.
    EXPECT_EQ(ReprobeRules::collectReprobeCandidates(read(), elementOf(editor.window), 250, 1, deadline).size(), 0u);
    EXPECT_EQ(ReprobeRules::collectReprobeCandidates(read(), elementOf(editor.window), 4, 12, deadline).size(), 1u);
    EXPECT_TRUE(ReprobeRules::collectReprobeCandidates(read(), elementOf(editor.window), 250, 12, time.now()).empty());
}

// The 0.3 s budgets are continuous time: a wall clock set back an hour mid-walk neither stretches nor ends them.
TEST_F(PostFinalizationReprobeRuntimeTest, AWallClockSetBackMidCollectionDoesNotStretchTheDeadline) {
    auto& app = desktop.launchFrontmost({.bundleIdentifier = std::string("com.microsoft.VSCode")});
    auto& window = desktop.accessibility().app(app.pid).addWindow("w", {{0, 0}, {800, 600}});
    for (int i = 0; i < 200; ++i) {
        // Each of the 200 fields costs 5 ms per read, so the 300 ms budget runs out long before
        // all of them are read.
        window.addChild("AXTextArea").makeText("draft").setCallCost(5ms);
    }
    bool stepped = false;
    ax.beforeRead = [&](std::string_view) {
        if (!stepped) {
            stepped = true;
            // Sets the wall clock back one hour on the first read only; if the deadline were
            // measured in wall time, the walk would run far past 340 ms.
            time.stepWallClock(-1h);
        }
    };
    const auto start = time.now();
    const auto snapshots =
        ReprobeRules::collectReprobeCandidates(read(), elementOf(window), 250, 12, time.now() + 300ms);
    const auto collected = time.now() - start;
    EXPECT_TRUE(stepped);
    EXPECT_GE(collected, 300ms);
    EXPECT_LT(collected, 340ms);
    EXPECT_FALSE(snapshots.empty());
    EXPECT_LT(snapshots.size(), 200u);

    const auto verifyStart = time.now();
    stepped = false;
    // Verification re-reads the same slow fields and must also stop at its own 300 ms budget,
    // ending before it finds any landing.
    const auto late = ReprobeRules::verifyReprobeLanding(read(), snapshots, "hello", time.now() + 300ms);
    EXPECT_TRUE(stepped);
    EXPECT_LT(time.now() - verifyStart, 340ms);
    EXPECT_EQ(late.role, std::nullopt);
}

TEST_F(PostFinalizationReprobeRuntimeTest, TheLandingIsTheFieldThatNowHoldsTheTranscriptItDidNotHoldBefore) {
    auto& app = desktop.launchFrontmost({.bundleIdentifier = std::string("com.microsoft.VSCode")});
    auto& window = desktop.accessibility().app(app.pid).addWindow("w", {{0, 0}, {800, 600}});
    auto& already = window.addChild("AXTextArea").makeText("say hello");
    auto& empty = window.addChild("AXTextArea").makeText();
    auto& prefixed = window.addChild("AXTextField").makeText();
    auto& gone = window.addChild("AXTextField").makeText();
    const auto snapshots =
        ReprobeRules::collectReprobeCandidates(read(), elementOf(window), 250, 12, time.now() + 300ms);
    ASSERT_EQ(snapshots.size(), 4u);
    // Before this, the first field already held "hello". Only the second field newly holds it; the
    // third has a prefix before the text and the fourth is destroyed.
    already.setValue("say hello hello");
    empty.setValue("hello ");
    prefixed.setValue("xhello");
    gone.destroy();
    const auto landing = ReprobeRules::verifyReprobeLanding(read(), snapshots, "hello", time.now() + 300ms);
    EXPECT_EQ(landing.role, "AXTextArea");
    const auto hash = [](const ReprobeCandidateSnapshot& s) {
        return "#" + std::to_string(platform::AXElementHash{}(s.element) % 100000);
    };
    // Each entry reads like this: a hash of the element modulo 100000, the role, two before->after
    // counts, and flags. The flags are c and p: c is 1 when the text is contained now, and p is 1
    // when it was there before. For example, the first field went from 9 to 15 characters with
    // c1p1. The destroyed field reads nil and adds its error label.
    EXPECT_EQ(landing.detail, hash(snapshots[0]) + ":AXTextArea:9->15/9->15:c1p1;" + hash(snapshots[1]) +
                                  ":AXTextArea:0->6/0->6:c1p0;" + hash(snapshots[2]) + ":AXTextField:0->6/0->6:c1p0;" +
                                  hash(snapshots[3]) + ":AXTextField:0->nil/0->nil:c0p0:e=invalidElement");

    EXPECT_EQ(ReprobeRules::verifyReprobeLanding(read(), snapshots, "", time.now() + 300ms).detail, "empty_text");
    // A deadline that has already passed returns at once, with no role.
    const auto late = ReprobeRules::verifyReprobeLanding(read(), snapshots, "hello", time.now());
    EXPECT_EQ(late.detail, "deadline");
    EXPECT_EQ(late.role, std::nullopt);
    EXPECT_EQ(axErrorLabel(platform::AXError::attributeUnsupported), "attrUnsupported");
    // An error without a named label is shown as its numeric code.
    EXPECT_EQ(axErrorLabel(platform::AXError::illegalArgument), "ax-25201");
}

} // namespace
} // namespace orvane
