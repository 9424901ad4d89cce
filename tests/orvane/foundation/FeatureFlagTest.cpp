/*
 * Checks the order in which resolveFeatureFlag consults its sources. First comes a value stored
 * under the flag key in the channel's defaults suite, then a value baked into the process info
 * under a second key, then the caller's fallback.
 */
#include "orvane/foundation/FeatureFlag.h"

#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

namespace {

using orvane::platform::PropertyValue;

TEST(FeatureFlag, StoredBooleanWinsThenTheBakedDefaultThenTheFallback) {
    struct Case {
        std::optional<PropertyValue> stored;
        std::optional<PropertyValue> baked;
        bool fallback;
        bool expected;
    };
    // A stored string, a stored integer 1 and a baked string never read as true. Each of those
    // cases expects false.
    const Case cases[] = {
        {PropertyValue(false), PropertyValue(true), true, false},
        {PropertyValue(true), PropertyValue(false), false, true},
        {PropertyValue("true"), PropertyValue(false), true, false}, // a stored string is not a Boolean
        {PropertyValue(1), std::nullopt, false, false},
        {std::nullopt, PropertyValue(true), false, true},
        {std::nullopt, PropertyValue("yes"), false, false}, // nor is a baked string
        {std::nullopt, std::nullopt, true, true},
        {std::nullopt, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        // A fresh suite and process per case keep an earlier stored or baked value from leaking
        // in.
        orvane::platform::sim::SimPreferencesSuite defaults("com.varnel.dictation.v2.prod.defaults");
        orvane::platform::sim::SimProcess process;
        if (c.stored) {
            ASSERT_TRUE(defaults.set("friendFeedbackEnabled", *c.stored));
        }
        // c.baked is nullopt in the unbaked cases, which leaves the info key without a value.
        process.setInfoValue("OVFeedbackDefaultEnabled", c.baked);
        EXPECT_EQ(orvane::resolveFeatureFlag(defaults, process, "friendFeedbackEnabled", "OVFeedbackDefaultEnabled",
                                             c.fallback),
                  c.expected)
            << (c.stored ? c.stored->debugDescription() : "unset") << " / "
            << (c.baked ? c.baked->debugDescription() : "unbaked");
    }
}

} // namespace
