/*
 * Tests for HUDPreferences, which reads the listening style and the ready-bar setting from a
 * preference suite when it is constructed, exposes them as observable values and writes changes
 * back. The fixture shares one simulated suite across instances. A fresh make() therefore stands
 * for the next launch, reading whatever an earlier instance or the test stored. The tests also
 * cover raw-value parsing, fallbacks for unknown stored values, skipped equal writes and refused
 * writes.
 */
#include "orvane/hud/HUDPreferences.h"

#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

class HUDPreferencesTest : public ::testing::Test {
protected:
    // Each call builds a new instance, which reads the suite as it is at that moment.
    std::unique_ptr<HUDPreferences> make() {
        return std::make_unique<HUDPreferences>(defaults, platform::Logger(log, "com.varnel.dictation", "app"));
    }
    // An ASSERT inside a void helper returns only from the helper: the failure is recorded and the
    // test goes on.
    void store(std::string_view key, platform::PropertyValue value) { ASSERT_TRUE(defaults->set(key, value)); }

    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("channel");
    platform::sim::SimLog log;
};

// Parsing is exact and case-sensitive, so only the two raw names parse. wavesOnly comes first in
// the list of all styles.
TEST(HUDListeningStyle, RawValuesAreTheCaseNamesAndNothingElseParses) {
    EXPECT_EQ(rawValue(HUDListeningStyle::wavesOnly), "wavesOnly");
    EXPECT_EQ(rawValue(HUDListeningStyle::dotAndWaves), "dotAndWaves");
    EXPECT_EQ(hudListeningStyleFromRaw("dotAndWaves"), HUDListeningStyle::dotAndWaves);
    EXPECT_EQ(hudListeningStyleFromRaw("wavesOnly"), HUDListeningStyle::wavesOnly);
    EXPECT_EQ(hudListeningStyleFromRaw("DotAndWaves"), std::nullopt);
    EXPECT_EQ(hudListeningStyleFromRaw(""), std::nullopt);
    EXPECT_EQ(allHUDListeningStyles().front(), HUDListeningStyle::wavesOnly);
}

TEST_F(HUDPreferencesTest, MissingKeysGiveWavesOnlyAndTheReadyBar) {
    const auto preferences = make();
    EXPECT_EQ(preferences->listeningStyle().get(), HUDListeningStyle::wavesOnly);
    EXPECT_TRUE(preferences->showReadyBar().get());
}

struct StoredStyleCase {
    platform::PropertyValue stored;
    HUDListeningStyle expected;
};

TEST_F(HUDPreferencesTest, StoredValuesAreReadAndUnknownOnesFallBack) {
    // An unknown string and a non-string both fall back to wavesOnly instead of failing.
    const StoredStyleCase styles[] = {
        {platform::PropertyValue("dotAndWaves"), HUDListeningStyle::dotAndWaves},
        {platform::PropertyValue("wavesOnly"), HUDListeningStyle::wavesOnly},
        {platform::PropertyValue("sparkles"), HUDListeningStyle::wavesOnly},
        {platform::PropertyValue(1), HUDListeningStyle::wavesOnly},
    };
    for (const auto& c : styles) {
        // Each case overwrites the same key, and a new instance reads it back.
        store(HUDPreferences::kListeningStyleKey, c.stored);
        EXPECT_EQ(make()->listeningStyle().get(), c.expected);
    }
    store(HUDPreferences::kShowReadyBarKey, platform::PropertyValue(false));
    EXPECT_FALSE(make()->showReadyBar().get());
    store(HUDPreferences::kShowReadyBarKey, platform::PropertyValue("no"));
    // The ready bar falls back to true for a non-Boolean value, just as for a missing key.
    EXPECT_TRUE(make()->showReadyBar().get()) << "a stored object that is not a Boolean counts as missing";
}

TEST_F(HUDPreferencesTest, ChangesAreWrittenThroughAndEqualValuesWriteNothing) {
    const auto preferences = make();
    int styleChanges = 0;
    auto subscription = preferences->listeningStyle().onDidChange([&](HUDListeningStyle) { ++styleChanges; });
    int writes = 0;
    auto observer = defaults->observe([&](const std::string&) { ++writes; });

    // Both setters get values equal to the current ones, so nothing is written and no change
    // fires. A default is never stored as an explicit value.
    preferences->setListeningStyle(HUDListeningStyle::wavesOnly);
    preferences->setShowReadyBar(true);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(styleChanges, 0);
    EXPECT_FALSE(defaults->hasObject(HUDPreferences::kListeningStyleKey));

    preferences->setListeningStyle(HUDListeningStyle::dotAndWaves);
    preferences->setShowReadyBar(false);
    // Each changed setting makes one write, and the style subscription fires once.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(styleChanges, 1);
    EXPECT_EQ(defaults->string(HUDPreferences::kListeningStyleKey), "dotAndWaves");
    EXPECT_EQ(defaults->boolValue(HUDPreferences::kShowReadyBarKey), false);
    EXPECT_EQ(make()->listeningStyle().get(), HUDListeningStyle::dotAndWaves) << "the next launch reads it back";
}

TEST_F(HUDPreferencesTest, AWriteTheStoreRefusesIsLoggedAndHoldsForTheRun) {
    const auto preferences = make();
    // With the suite refusing writes, the new value still holds in memory for this instance. A
    // hud_preference_write_failed log line names the key.
    defaults->setWritesFail(true);
    preferences->setShowReadyBar(false);
    EXPECT_FALSE(preferences->showReadyBar().get());
    const auto line = log.last("hud_preference_write_failed");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("key"), "Tavrin.showReadyBar");
}

TEST_F(HUDPreferencesTest, TheStoreIsNotObserved) {
    const auto preferences = make();
    // Values are read only at construction, so a later write to the suite does not reach an
    // existing instance.
    store(HUDPreferences::kShowReadyBarKey, platform::PropertyValue(false));
    EXPECT_TRUE(preferences->showReadyBar().get()) << "a value written by other means waits for the next launch";
}

} // namespace
} // namespace orvane
