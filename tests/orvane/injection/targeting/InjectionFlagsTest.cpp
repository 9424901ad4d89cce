/*
 * Tests how the Escape-cancel, undo and early-landing switches are read from a preferences suite
 * and the running process. Each Escape-cancel and undo switch checks three sources in turn: a
 * Boolean stored in the suite, then a Boolean Info value under kEscapeCancelUndoDefaultInfoKey,
 * then whether the bundle identifier exactly matches one of a fixed set. The early-landing watch
 * ignores the process and is on unless a Boolean false is stored. Every case builds a fresh suite
 * and simulated process, so nothing carries over between cases.
 */
#include "orvane/injection/targeting/InjectionFlags.h"

#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::PropertyValue;

// The three Escape-cancel and undo switches share one reading rule; each case is checked on all three.
TEST(InjectionFlags, EscapeCancelAndUndoSwitchesFallBackFromTheDefaultsToTheInfoValueToOurOwnIdentifiers) {
    // One row of the decision table: an optional value stored under each switch key, an optional
    // Boolean Info value, an optional bundle identifier, and the answer all three switches must
    // give.
    struct Case {
        const char* name;
        std::optional<PropertyValue> stored;
        std::optional<bool> infoDefault;
        std::optional<std::string> bundle;
        bool expected;
    };
    // The rows walk down the fallback chain. A stored string such as "false" is not a Boolean, so
    // it is skipped and the bundle decides. Identifiers match exactly, so a change of letter case
    // or an extra suffix turns the switch off.
    const Case cases[] = {
        {"stored true wins over everything", PropertyValue(true), false, "com.example", true},
        {"stored false wins over our identifier", PropertyValue(false), std::nullopt, "com.varnel.dictation", false},
        {"a stored string is no Boolean", PropertyValue("false"), std::nullopt, "com.varnel.dictation", true},
        {"the Info value decides next", std::nullopt, false, "com.varnel.dictation.dev", false},
        {"without it our development build is on", std::nullopt, std::nullopt, "com.varnel.dictation.dev", true},
        {"our other identifiers", std::nullopt, std::nullopt, "com.varnel.dictation.ui", true},
        {"identifiers compare exactly", std::nullopt, std::nullopt, "com.varnel.Dictation", false},
        {"an unknown identifier is off", std::nullopt, std::nullopt, "com.example.copy", false},
        {"no identifier is off", std::nullopt, std::nullopt, std::nullopt, false},
        {"the Info value turns a copy on", std::nullopt, true, "com.example.copy", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::sim::SimPreferencesSuite defaults{"channel"};
        platform::sim::SimProcess process;
        process.setBundleIdentifier(c.bundle);
        // With no Info default in the row, the value is set to nullopt rather than left untouched,
        // so that source is explicitly absent.
        process.setInfoValue(std::string(kEscapeCancelUndoDefaultInfoKey),
                             c.infoDefault ? std::optional<PropertyValue>(PropertyValue(*c.infoDefault))
                                           : std::nullopt);
        // The same stored value goes under all three keys, so one row proves that the three
        // switches share one rule. The early-landing key is never written here, which is why it
        // stays on in every row.
        for (const auto key : {injection_flag_key::escapeCancelInFlight, injection_flag_key::undoCancelBanner,
                               injection_flag_key::undoRestoreBoundaryAware}) {
            if (c.stored) {
                ASSERT_TRUE(defaults.set(key, *c.stored));
            }
        }
        // Each reader is given both the suite and the process, because the Info value and the
        // bundle identifier come only from the process.
        EXPECT_EQ(escapeCancelInFlightEnabled(defaults, process), c.expected);
        EXPECT_EQ(undoCancelBannerEnabled(defaults, process), c.expected);
        EXPECT_EQ(undoRestoreBoundaryAwareEnabled(defaults, process), c.expected);
        // The early-landing watch is on unless a Boolean false is stored, whatever the bundle.
        EXPECT_TRUE(clipboardEarlyLandingWatchEnabled(defaults));
    }
}

// Only a stored Boolean counts. An integer 0 leaves the watch on, while a Boolean false turns it
// off.
TEST(InjectionFlags, EarlyLandingWatchIsOnUnlessSwitchedOffWithABoolean) {
    platform::sim::SimPreferencesSuite defaults{"channel"};
    ASSERT_TRUE(defaults.set(injection_flag_key::clipboardEarlyLandingWatch, PropertyValue(std::int64_t{0})));
    EXPECT_TRUE(clipboardEarlyLandingWatchEnabled(defaults));
    ASSERT_TRUE(defaults.set(injection_flag_key::clipboardEarlyLandingWatch, PropertyValue(false)));
    EXPECT_FALSE(clipboardEarlyLandingWatchEnabled(defaults));
}

} // namespace
} // namespace orvane
