/*
 * Tests the capture-time accessibility rescue against simulated desktops: the per-bundle policy
 * table, the composer and histogram helpers, candidate ranking, and whole rescues over
 * accessibility trees built in each test. The fixture's `rescue` helper runs `rescueAtCapture`
 * with the shared context on a chosen root, bundle and trigger role. Cases that need a second
 * desktop build their own timeout ledger, services and capture context by hand, sharing only the
 * test clock, defaults and logger. Each test checks the outcome's mode, chosen element and search
 * counters, including how the visit cap, the time budget, a wall-clock step and the depth limit
 * stop the search.
 */
#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "RescueTestSupport.h"
#include "orvane/injection/rescues/AccessibilityRescueAtCapture.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::sim::SimAXNode;

class AccessibilityRescueTest : public testsupport::RescueTestBase {
protected:
    // Converts the views to owned strings, passes std::nullopt as the fourth argument and default
    // limits unless a test supplies its own.
    AccessibilityRescueOutcome rescue(const SimAXNode& root, std::string_view bundle, std::string_view triggerRole,
                                      AccessibilityRescueLimits limits = {}) {
        return rescueAtCapture(context(), elementOf(root), std::string(bundle), std::string(triggerRole), std::nullopt,
                               limits);
    }
    // A window of `bundle` with nothing focused in it.
    SimAXNode& quietWindow(std::string_view bundle) {
        // The bundle is launched frontmost so the rescue treats it as the application under the
        // press.
        auto& app = desktop.launchFrontmost({.bundleIdentifier = std::string(bundle)});
        auto& ax = desktop.accessibility().app(app.pid);
        auto& window = ax.addWindow("w", {{0, 0}, {800, 600}});
        // Clearing focus after the window is added leaves no focused element to take, so rescues
        // over this window must find their target some other way.
        ax.clearFocus();
        return window;
    }
};

// Lookups are by exact bundle string; the boolean is a switch that only some bundles' policies
// depend on.
TEST_F(AccessibilityRescueTest, TheBundleTableGivesEachApplicationItsPolicy) {
    EXPECT_EQ(RescueBundlePolicy::forBundle(std::string("com.tinyspeck.slackmacgap"), false),
              RescueBundlePolicy::standard());
    EXPECT_EQ(RescueBundlePolicy::forBundle(std::string("com.gologin.orbita"), false), RescueBundlePolicy::chromium());
    EXPECT_EQ(RescueBundlePolicy::forBundle(std::string("notion.id"), false), RescueBundlePolicy::notion());
    // This bundle gets a policy only when the second argument is true; with no bundle at all, even
    // a true switch gives none.
    EXPECT_EQ(RescueBundlePolicy::forBundle(std::string("com.hnc.Discord"), false), std::nullopt);
    EXPECT_EQ(RescueBundlePolicy::forBundle(std::string("com.hnc.Discord"), true), RescueBundlePolicy::discord());
    EXPECT_EQ(RescueBundlePolicy::forBundle(std::string("com.google.chrome"), false), std::nullopt); // exact case
    EXPECT_EQ(RescueBundlePolicy::forBundle(std::nullopt, true), std::nullopt);
    EXPECT_EQ(RescueBundlePolicy::notion().deniedRoleDescriptions.size(), 9u);
    EXPECT_EQ(RescueBundlePolicy::discord().deniedRoleDescriptions.size(), 13u);
    EXPECT_TRUE(RescueBundlePolicy::standard().allowWindowFocusedFastPath);
    EXPECT_EQ(RescueBundlePolicy::chromium().maxDepth, 12);

    // Arguments are role, subrole and role description: a text area with no subrole and a neutral
    // description counts, while a text field, a search-field subrole or a description mentioning
    // search each refuse.
    EXPECT_TRUE(AccessibilityRescue::isComposerTextArea(std::string("AXTextArea"), std::nullopt, "text entry area"));
    EXPECT_FALSE(AccessibilityRescue::isComposerTextArea(std::string("AXTextField"), std::nullopt, ""));
    EXPECT_FALSE(AccessibilityRescue::isComposerTextArea(std::string("AXTextArea"), std::string("AXSearchField"), ""));
    EXPECT_FALSE(AccessibilityRescue::isComposerTextArea(std::string("AXTextArea"), std::nullopt, "server search box"));

    // Entries are ordered by role name, not by count, so equal counts still give one fixed order;
    // an empty histogram gives an empty string.
    EXPECT_EQ(AccessibilityRescue::rolesHistogramSummary({{"AXWindow", 1}, {"AXGroup", 3}}), "AXGroup:3,AXWindow:1");
    EXPECT_EQ(AccessibilityRescue::rolesHistogramSummary({{"AXText", 2}, {"AXButton", 2}}), "AXButton:2,AXText:2");
    EXPECT_EQ(AccessibilityRescue::rolesHistogramSummary({}), "");
}

// Tie-breaks run score, then focus, then evidence, then shallower depth; evidence here sums 1 for
// a value, 2 for a character count and 4 for a selected range.
TEST_F(AccessibilityRescueTest, RankingPrefersScoreThenFocusThenEvidenceThenDepth) {
    AccessibilityRescueCandidate a;
    a.score = 60;
    AccessibilityRescueCandidate b = a;
    EXPECT_FALSE(AccessibilityRescueCandidate::ranksBefore(a, b)); // equal: the first found stays best
    EXPECT_FALSE(AccessibilityRescueCandidate::ranksBefore(b, a));
    // With everything else equal, the shallower `a` (depth 0) now ranks before `b` (depth 3).
    b.depth = 3;
    EXPECT_TRUE(AccessibilityRescueCandidate::ranksBefore(a, b));
    b.hasValue = true; // evidence 1 beats the shallower candidate
    EXPECT_TRUE(AccessibilityRescueCandidate::ranksBefore(b, a));
    // `a` now has evidence 2 against `b`'s 1, so depth no longer matters.
    a.numCharacters = 4; // evidence 2
    EXPECT_TRUE(AccessibilityRescueCandidate::ranksBefore(a, b));
    b.selectedRange = platform::AXTextRange{0, 2}; // evidence 1 + 4
    EXPECT_TRUE(AccessibilityRescueCandidate::ranksBefore(b, a));
    // Focus outranks evidence: the focused `a` (evidence 2) beats `b` (evidence 5).
    a.focused = true;
    EXPECT_TRUE(AccessibilityRescueCandidate::ranksBefore(a, b));
    // A single point of score outranks focus and evidence together.
    b.score = 61;
    EXPECT_TRUE(AccessibilityRescueCandidate::ranksBefore(b, a));
}

// The fixture is given 100 ms; before any warm-up the window answers as its own focused element,
// and only after warming up and advancing 150 ms does it answer with the composer.
TEST_F(AccessibilityRescueTest, WebRuntimeChatWokenByTheWarmUpAnswersThroughItsWindow) {
    auto chat = fixtures::webRuntimeChat(desktop, 100ms);
    // Cold, the window reports itself as the focus; the fast path takes whatever the window answers.
    const auto cold = rescue(chat.window, "com.tinyspeck.slackmacgap", "AXWindow");
    EXPECT_EQ(cold.windowFocusedResult, AccessibilityRescueWindowFocusedResult::hit);
    EXPECT_EQ(cold.chosenElement, elementOf(chat.window));

    // ASSERT rather than EXPECT: without a successful warm-up the later expectations would test
    // nothing.
    ASSERT_TRUE(services.warmUp(desktop.accessibility().applicationElement(chat.app.pid), chat.app.pid,
                                std::string("com.tinyspeck.slackmacgap")));
    time.advance(150ms);
    const auto woken = rescue(chat.window, "com.tinyspeck.slackmacgap", "AXWindow");
    EXPECT_EQ(woken.mode, AccessibilityRescueMode::windowFocusedUI);
    EXPECT_EQ(woken.windowFocusedResult, AccessibilityRescueWindowFocusedResult::hit);
    EXPECT_EQ(woken.chosenElement, elementOf(chat.composer));
}

// A page with a focused field inside the web area is taken by the descendant search; a focused
// address bar outside it is not.
TEST_F(AccessibilityRescueTest, BrowserPoliciesTakeThePageFieldAndRefuseTheAddressBar) {
    auto page = fixtures::browserPageField(desktop);
    const auto inPage = rescue(page.window, fixtures::kChrome, "AXWindow");
    EXPECT_EQ(inPage.mode, AccessibilityRescueMode::descendantSearch);
    EXPECT_EQ(inPage.windowFocusedResult, AccessibilityRescueWindowFocusedResult::skipped);
    EXPECT_EQ(inPage.chosenElement, elementOf(page.field));
    EXPECT_TRUE(inPage.sawWebArea);
    EXPECT_EQ(inPage.secondBestScore, std::nullopt); // the focused field stopped the search at once
    EXPECT_EQ(inPage.candidateCount, 1);

    // A second desktop keeps the address-bar tree apart from the page tree while reusing the same
    // clock and defaults.
    platform::sim::SimDesktop other{time};
    auto bar = fixtures::browserAddressBar(other);
    testsupport::TimeoutLedgerAccessibility otherAx{other.accessibility()};
    InjectionRescueServices otherServices{
        {time, otherAx, other.workspace(), other.screens(), other.crypto(), other.process(), defaults, logger()}};
    FocusCaptureContext otherContext{otherAx, other.workspace(), time, defaults, otherServices, logger()};
    // No limits are passed here, so the bundle policy's defaults apply.
    const auto refused = rescueAtCapture(otherContext, other.accessibility().element(bar.window),
                                         std::string(fixtures::kChrome), std::string("AXWindow"), std::nullopt);
    // The focused address bar lies outside the web area: never a candidate; the page's text area is chosen instead.
    ASSERT_TRUE(refused.candidate);
    EXPECT_NE(refused.chosenElement, other.accessibility().element(bar.field));
    EXPECT_EQ(refused.candidate->role, "AXTextArea");
    EXPECT_TRUE(refused.candidate->underWebArea);
    EXPECT_EQ(refused.candidateCount, 1);
}

// Without the switch this bundle has no policy and the rescue does nothing; with it, only the
// composer counts, so the text field holding text and the search-described text area are both
// passed over.
TEST_F(AccessibilityRescueTest, DiscordIsSearchedOnlyWithItsSwitchAndThenOnlyForAComposerTextArea) {
    auto& window = quietWindow("com.hnc.Discord");
    auto& web = window.addChild("AXWebArea");
    web.addChild("AXTextField").makeText("find me");
    web.addChild("AXTextArea").set("AXRoleDescription", platform::AXValue("Server search")).makeText();
    auto& composer = web.addChild("AXGroup").addChild("AXTextArea").makeText();

    EXPECT_EQ(rescue(window, "com.hnc.Discord", "AXWindow").mode, AccessibilityRescueMode::none);
    setFlag(injection_flag_key::discordSmartInsertion, true);
    const auto outcome = rescue(window, "com.hnc.Discord", "AXWindow");
    EXPECT_EQ(outcome.mode, AccessibilityRescueMode::descendantSearch);
    EXPECT_EQ(outcome.chosenElement, elementOf(composer));
    EXPECT_EQ(outcome.candidateCount, 1);
}

TEST_F(AccessibilityRescueTest, OnlyACandidateScoringFiftyFiveIsChosen) {
    // Scores are sums of multiples of five: 50 is the best that is still refused.
    struct Case {
        const char* name;
        bool enabled;
        int score;
        bool chosen;
    };
    // Both boxes are non-settable and empty; enabling the box adds five, lifting its score from
    // 50, which is refused, to 55, which is chosen.
    for (const auto& c : {Case{"a disabled empty combo box in the page", false, 50, false},
                          Case{"the same box enabled", true, 55, true}}) {
        SCOPED_TRACE(c.name);
        // A fresh desktop per case keeps each tree's ledger and focus state separate.
        platform::sim::SimDesktop caseDesktop{time};
        auto& app = caseDesktop.launchFrontmost({.bundleIdentifier = std::string(fixtures::kChrome)});
        auto& ax = caseDesktop.accessibility().app(app.pid);
        auto& window = ax.addWindow("w", {{0, 0}, {800, 600}});
        ax.clearFocus();
        auto& box = window.addChild("AXWebArea").addChild("AXComboBox");
        box.setEnabled(c.enabled).setSettable("AXValue", false);
        testsupport::TimeoutLedgerAccessibility caseAx{caseDesktop.accessibility()};
        InjectionRescueServices caseServices{{time, caseAx, caseDesktop.workspace(), caseDesktop.screens(),
                                              caseDesktop.crypto(), caseDesktop.process(), defaults, logger()}};
        FocusCaptureContext caseContext{caseAx, caseDesktop.workspace(), time, defaults, caseServices, logger()};
        const auto outcome = rescueAtCapture(caseContext, caseDesktop.accessibility().element(window),
                                             std::string(fixtures::kChrome), std::string("AXWindow"), std::nullopt);
        EXPECT_EQ(outcome.bestScore, c.score);
        EXPECT_EQ(outcome.chosenElement.has_value(), c.chosen);
        EXPECT_TRUE(outcome.candidate); // reported either way, for diagnosis
    }
}

// The search mode is still entered, but the cap is checked before the first element, so not even
// the root is visited.
TEST_F(AccessibilityRescueTest, ANodeLimitOfZeroSearchesNothing) {
    auto page = fixtures::browserPageField(desktop);
    AccessibilityRescueLimits limits;
    limits.visitCap = 0;
    const auto outcome = rescue(page.window, fixtures::kChrome, "AXWindow", limits);
    EXPECT_EQ(outcome.mode, AccessibilityRescueMode::descendantSearch);
    EXPECT_EQ(outcome.visitedCount, 0);
    EXPECT_FALSE(outcome.chosenElement);
}

TEST_F(AccessibilityRescueTest, TheBudgetIsTestedBeforeEachElementSoOneSlowElementOverrunsIt) {
    auto& window = quietWindow("com.tinyspeck.slackmacgap");
    // The slow group is the window's first child, so it is the second element visited.
    window.addChild("AXGroup").setCallCost(30ms);
    for (int i = 0; i < 5; ++i) {
        window.addChild("AXGroup");
    }
    const auto outcome = rescue(window, "com.tinyspeck.slackmacgap", "AXWindow");
    // The window (its expansion reads the slow group's role once: 30 ms), then the slow group itself (four more
    // reads); the budget, spent by then, stops the third element.
    EXPECT_EQ(outcome.visitedCount, 2);
    // Five 30 ms reads of the slow group make the 150 ms floor; the upper bound leaves under 10 ms
    // for everything else.
    EXPECT_GE(outcome.elapsedMs, 150);
    EXPECT_LT(outcome.elapsedMs, 160);
}

// A chain of 30 groups, each read costing 3 ms, would take far longer than the budget if the
// search ran to the bottom.
TEST_F(AccessibilityRescueTest, AWallClockSetBackMidSearchDoesNotStretchTheBudget) {
    auto& window = quietWindow("com.tinyspeck.slackmacgap");
    auto* node = &window;
    for (int i = 0; i < 30; ++i) {
        node = &node->addChild("AXGroup").setCallCost(3ms);
    }
    bool stepped = false;
    // The hook runs before attribute reads; `stepped` makes the one-hour step happen on the first
    // role read only.
    ax.beforeRead = [&](std::string_view attribute) {
        if (attribute == "AXRole" && !stepped) {
            stepped = true;
            time.stepWallClock(-1h);
        }
    };
    const auto start = time.now();
    const auto outcome = rescue(window, "com.tinyspeck.slackmacgap", "AXWindow");
    EXPECT_TRUE(stepped);
    // The search must still stop early, so the budget cannot be measured with the clock that was
    // stepped back.
    EXPECT_LT(outcome.visitedCount, 10);
    EXPECT_LT(time.now() - start, 80ms);
}

TEST_F(AccessibilityRescueTest, WebAreaRootedSearchesGoAsDeepAsTheOverrideAllows) {
    auto& window = quietWindow(fixtures::kChrome);
    auto* node = &window.addChild("AXWebArea");
    auto& webArea = *node;
    // Thirteen groups go below the web area, putting the text area fourteen levels down.
    for (int depth = 1; depth < 14; ++depth) {
        node = &node->addChild("AXGroup");
    }
    auto& deep = node->addChild("AXTextArea").makeText("draft");                 // depth 14 below the web area
    // The `chromium()` policy's maxDepth of 12 stops the search two levels short of the text area.
    EXPECT_FALSE(rescue(webArea, fixtures::kChrome, "AXWebArea").chosenElement); // the policy's 12 levels
    // Explicit limits replace the policy's, so this search can reach depth 14.
    AccessibilityRescueLimits rooted{16, 16, 80ms, 600};
    const auto outcome = rescue(webArea, fixtures::kChrome, "AXWebArea", rooted);
    EXPECT_EQ(outcome.chosenElement, elementOf(deep));
    EXPECT_TRUE(outcome.sawWebArea);
}

} // namespace
} // namespace orvane
