/*
 * Checks how the injection flag readers turn stored preferences into on/off switches. A table
 * pairs each default-on key with its reader, and each test reads through a fresh simulated
 * preference suite named "channel". The first test reads an empty suite. The second writes true,
 * then false, then removes each key. The third covers switches whose defaults differ and whose
 * readers treat a value of the wrong type differently.
 */
#include "orvane/injection/targeting/InjectionFlags.h"

#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using platform::PropertyValue;
using RescueFlagReader = std::function<bool(const ChannelDefaults&)>;

// Pairs a preference key with the reader that decides that switch from a ChannelDefaults, so one
// loop can test every default-on switch the same way.
struct RescueFlag {
    std::string_view key;
    RescueFlagReader read;
};

// The nine rescue switches that are on unless the user or a test stored a value.
const std::vector<RescueFlag>& rescueFlagsOnByDefault() {
    // Built once, on the first call, as a function-local static. The key in each row must be the
    // one its reader consults, or the set/remove test would write one key and read another.
    static const std::vector<RescueFlag> kFlags = {
        {injection_flag_key::axRescue, axRescueEnabled},
        {injection_flag_key::electronPostFinalizationReprobe, electronPostFinalizationReprobeEnabled},
        {injection_flag_key::telegramSearchDictation, telegramSearchDictationEnabled},
        {injection_flag_key::terminalElectronChatBlindPaste, terminalElectronChatBlindPasteEnabled},
        {injection_flag_key::blindFastPath, blindFastPathEnabled},
        {injection_flag_key::electronChatForceSyntheticPaste, electronChatForceSyntheticPasteEnabled},
        {injection_flag_key::deadElectronChatBlindPaste, deadElectronChatBlindPasteEnabled},
        {injection_flag_key::codexBlindPayloadTrailingSpace, codexBlindPayloadTrailingSpaceEnabled},
        {injection_flag_key::electronFocusRetry, electronFocusRetryEnabled},
    };
    return kFlags;
}

TEST(RescueFlags, AFreshInstallationHasTheNineSwitchesOnAndDiscordOff) {
    // A new suite has nothing stored, so each reader falls back to its own default.
    platform::sim::SimPreferencesSuite defaults{"channel"};
    for (const auto& flag : rescueFlagsOnByDefault()) {
        SCOPED_TRACE(flag.key);
        EXPECT_TRUE(flag.read(defaults));
    }
    EXPECT_FALSE(discordSmartInsertionEnabled(defaults));
    // Pins the key's exact spelling, because a value stored under any other string would never
    // reach the reader.
    EXPECT_EQ(std::string(injection_flag_key::discordSmartInsertion), "discordSmartInsertionEnabled");
}

TEST(RescueFlags, OnlyAStoredFalseTurnsASwitchOffAndRemovingItTurnsItBackOn) {
    for (const auto& flag : rescueFlagsOnByDefault()) {
        SCOPED_TRACE(flag.key);
        // A fresh suite per flag keeps one flag's stored value from leaking into the next
        // iteration.
        platform::sim::SimPreferencesSuite defaults{"channel"};
        ASSERT_TRUE(defaults.set(flag.key, PropertyValue(true)));
        EXPECT_TRUE(flag.read(defaults));
        ASSERT_TRUE(defaults.set(flag.key, PropertyValue(false)));
        EXPECT_FALSE(flag.read(defaults)); // read anew: the change applies at once
        // Removing the key brings the reader back to its default of on; the last stored false is
        // not remembered.
        ASSERT_TRUE(defaults.remove(flag.key));
        EXPECT_TRUE(flag.read(defaults));
    }
    // Discord's switch starts off, so here it is a stored true that turns it on.
    platform::sim::SimPreferencesSuite defaults{"channel"};
    ASSERT_TRUE(defaults.set(injection_flag_key::discordSmartInsertion, PropertyValue(true)));
    EXPECT_TRUE(discordSmartInsertionEnabled(defaults));
}

TEST(RescueFlags, WarmKeeperSwitchesFollowTheirOwnReadingRules) {
    platform::sim::SimPreferencesSuite defaults{"channel"};
    // Defaults differ per switch: the generic warm keeper, cold-tab blind paste and inject-time
    // rescue start off, and the other four start on.
    EXPECT_FALSE(chromiumAXWarmKeeperEnabled(defaults));
    EXPECT_TRUE(chromiumAXWarmKeeperCodexEnabled(defaults));
    EXPECT_TRUE(browserDarkTreeBlindPasteEnabled(defaults));
    EXPECT_FALSE(browserColdTabBlindPasteEnabled(defaults));
    EXPECT_FALSE(browserInjectTimeRescueEnabled(defaults));
    EXPECT_TRUE(electronAXWarmupEnabled(defaults));
    EXPECT_TRUE(electronAutoDetectEnabled(defaults));
    // The Codex variant counts a value of another type as unset; the dark-tree switch counts it as off.
    ASSERT_TRUE(defaults.set(injection_flag_key::chromiumAXWarmKeeperCodex, PropertyValue("false")));
    ASSERT_TRUE(defaults.set(injection_flag_key::browserDarkTreeBlindPaste, PropertyValue("true")));
    EXPECT_TRUE(chromiumAXWarmKeeperCodexEnabled(defaults));
    EXPECT_FALSE(browserDarkTreeBlindPasteEnabled(defaults));
    // A real boolean false is what turns the Codex variant off.
    ASSERT_TRUE(defaults.set(injection_flag_key::chromiumAXWarmKeeperCodex, PropertyValue(false)));
    EXPECT_FALSE(chromiumAXWarmKeeperCodexEnabled(defaults));
}

} // namespace
} // namespace orvane
