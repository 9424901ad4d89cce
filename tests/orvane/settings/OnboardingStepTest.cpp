/*
 * Checks the onboarding step enum and how the pages are ordered. Raw values 0 to 4 round-trip, and
 * two orderings exist, one with the sign-in page and one without. stepAtOffset walks whichever
 * ordering is chosen. onboardingSignInRequired is checked across every combination of bundle,
 * client auth mode, stored default and Info default, and again to show it rereads the defaults on
 * each call.
 */
#include "orvane/settings/OnboardingStep.h"
#include "orvane/settings/OnboardingSignInRequirement.h"

#include "orvane/foundation/BakedClientConfig.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using enum OnboardingStep;

// Copies the span into a vector so EXPECT_EQ can compare and print it.
std::vector<OnboardingStep> onboardingStepList(std::span<const OnboardingStep> steps) {
    return {steps.begin(), steps.end()};
}

TEST(OnboardingStep, RawValuesNamesAndTheTwoLists) {
    // Only 0 through 4 are valid raw values; -1 and 5 give nullopt.
    for (int raw = 0; raw < 5; ++raw) {
        ASSERT_TRUE(onboardingStepFromRaw(raw).has_value());
        EXPECT_EQ(static_cast<int>(*onboardingStepFromRaw(raw)), raw);
    }
    EXPECT_EQ(onboardingStepFromRaw(-1), std::nullopt);
    EXPECT_EQ(onboardingStepFromRaw(5), std::nullopt);
    EXPECT_EQ(caseName(welcome), "welcome");
    EXPECT_EQ(caseName(signIn), "signIn");
    EXPECT_EQ(caseName(permissions), "permissions");
    // signIn appears only in the second list, between privacy and permissions.
    EXPECT_EQ(onboardingStepList(stepsWithoutSignIn()),
              (std::vector<OnboardingStep>{welcome, privacy, permissions, hotkey}));
    EXPECT_EQ(onboardingStepList(stepsWithSignIn()),
              (std::vector<OnboardingStep>{welcome, privacy, signIn, permissions, hotkey}));
}

TEST(OnboardingStep, StepAtOffsetWalksTheChosenListAndStopsAtItsEnds) {
    struct Case {
        OnboardingStep step;
        int offset;
        bool signIn;
        std::optional<OnboardingStep> expected;
    };
    // Offsets count positions in the chosen list. For example, privacy + 1 is permissions without
    // sign-in but signIn with it. Stepping past either end gives nullopt instead of clamping:
    // welcome + 4 in the four-step list lands on index 4, one past the end. hotkey − 4 in the
    // five-step list reaches index 0, welcome.
    const Case cases[] = {
        {welcome, +1, false, privacy},
        {privacy, +1, false, permissions},
        {privacy, +1, true, signIn},
        {signIn, +1, true, permissions},
        {permissions, -1, true, signIn},
        {permissions, -1, false, privacy},
        {permissions, +1, false, hotkey},
        {welcome, +3, false, hotkey},
        {hotkey, -4, true, welcome},
        {welcome, -1, false, std::nullopt},
        {welcome, -1, true, std::nullopt},
        {hotkey, +1, false, std::nullopt},
        {hotkey, +1, true, std::nullopt},
        {welcome, +4, false, std::nullopt},
        {hotkey, 0, true, hotkey},
        // A step outside the list gives the list's first, whatever the offset.
        {signIn, +1, false, welcome},
        {signIn, -1, false, welcome},
        {signIn, +7, false, welcome},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(caseName(c.step)) + " " + std::to_string(c.offset) +
                     (c.signIn ? " with" : " without"));
        EXPECT_EQ(stepAtOffset(c.step, c.offset, c.signIn), c.expected);
    }
}

// Experience (by bundle) × client mode × stored object × Info value.
TEST(OnboardingSignInRequirement, OnlyConfiguredBuildsAskAndOnlyABooleanCounts) {
    // The loops give 2 bundles × 4 modes × 4 stored values × 4 Info values = 128 cases. The bundle
    // decides whether the build configures sign-in.
    const std::vector<std::pair<const char*, bool>> bundles = {
        {"com.varnel.dictation", false},   // e-mail registration
        {"com.varnel.dictation.ui", true}, // the build configures its sign-in
    };
    // Only indices 1 and 2 are valid modes. A missing mode and "bogus" count as invalid.
    const std::vector<std::optional<platform::PropertyValue>> modes = {std::nullopt, platform::PropertyValue("jwtOnly"),
                                                                       platform::PropertyValue("legacyStatic"),
                                                                       platform::PropertyValue("bogus")};
    const std::vector<std::optional<platform::PropertyValue>> storedObjects = {
        platform::PropertyValue(true), platform::PropertyValue(false), platform::PropertyValue("true"), std::nullopt};
    const std::vector<std::optional<platform::PropertyValue>> infoValues = {
        platform::PropertyValue(true), platform::PropertyValue(false), platform::PropertyValue("true"), std::nullopt};
    int index = 0;
    for (const auto& [bundle, configured] : bundles)
        for (std::size_t m = 0; m < modes.size(); ++m)
            for (std::size_t s = 0; s < storedObjects.size(); ++s)
                for (std::size_t i = 0; i < infoValues.size(); ++i) {
                    SCOPED_TRACE("case " + std::to_string(index++) + " " + bundle + " mode " + std::to_string(m) +
                                 " stored " + std::to_string(s) + " info " + std::to_string(i));
                    // Each case gets a new process and a new defaults suite, so no stored value
                    // carries over.
                    platform::sim::SimProcess process;
                    process.setBundleIdentifier(bundle);
                    process.setInfoValue("OVClientAuthMode", modes[m]);
                    process.setInfoValue(kOnboardingSignInRequiredDefaultKey, infoValues[i]);
                    platform::sim::SimPreferencesSuite defaults("defaults");
                    if (storedObjects[s]) {
                        ASSERT_TRUE(defaults.set(kOnboardingSignInRequiredKey, *storedObjects[s]));
                    }
                    // The baked config is built after the Info values are set, from the same
                    // process that the requirement check is given.
                    BakedClientConfig baked(process);

                    const bool validMode = m == 1 || m == 2;
                    // A bundle that does not configure sign-in never requires it. A configured
                    // bundle with an invalid mode always does. Otherwise a stored Boolean decides,
                    // and a stored string "true" is ignored. Failing that, only an Info Boolean
                    // true requires sign-in. For example, a configured bundle with jwtOnly, stored
                    // "true" and Info true gives true through the Info value.
                    bool expected = false;
                    if (configured && !validMode)
                        expected = true;
                    else if (configured && (s == 0 || s == 1))
                        expected = s == 0; // a stored Boolean wins over the Info value
                    else if (configured)
                        expected = i == 0; // else only an Info Boolean true
                    EXPECT_EQ(onboardingSignInRequired(baked, defaults, process), expected);
                }
}

// The same baked config and process are reused while the stored value changes, and each call
// follows the current default. With nothing stored and no Info value, the result is false.
TEST(OnboardingSignInRequirement, KeepsNothingBetweenCalls) {
    platform::sim::SimProcess process;
    process.setBundleIdentifier("com.varnel.dictation.ui");
    process.setInfoValue("OVClientAuthMode", platform::PropertyValue("jwtOnly"));
    platform::sim::SimPreferencesSuite defaults("defaults");
    BakedClientConfig baked(process);
    EXPECT_FALSE(onboardingSignInRequired(baked, defaults, process));
    ASSERT_TRUE(defaults.set(kOnboardingSignInRequiredKey, platform::PropertyValue(true)));
    EXPECT_TRUE(onboardingSignInRequired(baked, defaults, process));
    ASSERT_TRUE(defaults.set(kOnboardingSignInRequiredKey, platform::PropertyValue(false)));
    EXPECT_FALSE(onboardingSignInRequired(baked, defaults, process));
}

} // namespace
} // namespace orvane
