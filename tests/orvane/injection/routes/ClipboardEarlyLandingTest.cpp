/*
 * Tests the pure rules that decide whether an early landing, seen by the clipboard watch, may
 * promote a paste whose read-back saw no growth. Two predicates share the same gate and split on
 * element validity: the plain rule needs a valid or unknown element, and the invalid-element rule
 * needs an invalid one plus a seen match of the text. A second test checks the total of the tick
 * delays, a default flag, and the exact application id that takes the invalid-element rule.
 */
#include "orvane/injection/routes/ClipboardEarlyLanding.h"

#include <gtest/gtest.h>

#include <numeric>

namespace orvane {
namespace {

// Both rules need the route flag, an observed landing and the reason "ax_value_did_not_grow"; the
// rows show they never both pass.
TEST(ClipboardEarlyLanding, PromotesAnEarlyLandingOnlyOverAReadBackThatSawNoGrowth) {
    struct Case {
        const char* name;
        bool route;
        bool observed;
        bool containsMatch;
        std::optional<std::string> reason;
        std::optional<std::string> elementValid;
        bool promoted;
        bool promotedInvalid;
    };
    const Case cases[] = {
        {"valid element", true, true, false, "ax_value_did_not_grow", "true", true, false},
        {"validity unknown", true, true, false, "ax_value_did_not_grow", std::nullopt, true, false},
        {"invalid element, contains match seen", true, true, true, "ax_value_did_not_grow", "false", false, true},
        {"invalid element, no contains match", true, true, false, "ax_value_did_not_grow", "false", false, false},
        {"another reason", true, true, true, "ax_value_mismatch", "false", false, false},
        {"no reason", true, true, true, std::nullopt, "false", false, false},
        {"nothing observed", true, false, true, "ax_value_did_not_grow", "true", false, false},
        {"read-back confirmed the paste", false, true, true, "ax_value_did_not_grow", "false", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When validity is unknown, the plain rule still promotes, while the invalid-element rule
        // needs an explicit "false".
        EXPECT_EQ(earlyLandingPromotionAllowed(c.route, c.observed, c.reason, c.elementValid), c.promoted);
        EXPECT_EQ(
            earlyLandingInvalidElementPromotionAllowed(c.route, c.observed, c.containsMatch, c.reason, c.elementValid),
            c.promotedInvalid);
    }
}

TEST(ClipboardEarlyLanding, WatchesFiveTicksInsideItsDeadlineAndOnlyTheMessengerTakesTheInvalidElementRule) {
    // The tick delays add up to 380 ms.
    EXPECT_EQ(std::accumulate(kClipboardEarlyLandingTickDelaysMs.begin(), kClipboardEarlyLandingTickDelaysMs.end(), 0),
              380);
    const ClipboardEarlyLandingFlag fresh;
    EXPECT_FALSE(fresh.observed);
    EXPECT_FALSE(fresh.observedContainsMatch);
    EXPECT_FALSE(fresh.reason || fresh.observedAtTick || fresh.observedNumChars || fresh.observedValueLen);
    // The id is compared exactly, so a case difference fails, and an unknown application never
    // takes the rule.
    EXPECT_TRUE(isEarlyLandingInvalidElementApplication(std::string("ru.keepcoder.Telegram")));
    EXPECT_FALSE(isEarlyLandingInvalidElementApplication(std::string("ru.keepcoder.telegram")));
    EXPECT_FALSE(isEarlyLandingInvalidElementApplication(std::nullopt));
}

} // namespace
} // namespace orvane
