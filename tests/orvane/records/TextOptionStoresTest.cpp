/*
 * Tests the stores that load and save the text processing mode, the text style and the
 * transcription model in a simulated preferences suite. Loads fall back to defaults when values
 * are missing or unrecognized. Saves write raw strings and post one change notification that names
 * the suite. In a public release, loading the model rewrites any non-default value once and logs a
 * notice. The fixture records every notification and log line, so each test can check exactly what
 * the stores produced.
 */
#include "orvane/records/TextOptionStores.h"

#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// Declaration order matters here: asr is built from log, and observer subscribes on notifications
// and appends to posted, all of which are declared above it.
struct TextOptionStoresTest : ::testing::Test {
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.dev"};
    platform::NotificationCenter notifications;
    platform::sim::SimLog log;
    platform::Logger asr{log, "com.varnel.dictation.dev", "asr"};
    std::vector<platform::Notification> posted;
    // Observing with an empty name receives the store notifications of every name posted here,
    // which is how the tests see them.
    concurrency::Subscription observer =
        notifications.addObserver("", [this](const platform::Notification& n) { posted.push_back(n); });

    std::vector<std::string> postedNames() const {
        std::vector<std::string> names;
        for (const auto& n : posted) {
            names.push_back(n.name);
        }
        return names;
    }
};

TEST_F(TextOptionStoresTest, NothingStoredLoadsTheDefaultsAndWritesNothing) {
    EXPECT_EQ(TextProcessingModeStore::load(defaults), TextProcessingMode::minimal);
    EXPECT_EQ(TextStyleStore::load(defaults), DictationTextStylePreferences{});
    // Per the later tests, the two flags say whether this is a public release and whether custom
    // models are allowed.
    EXPECT_EQ(TranscriptionModelStore::load(defaults, true, false, notifications, asr), TranscriptionModel::tavrin);
    // Loading must not write defaults back, so a first run leaves the suite, the notifications and
    // the log untouched.
    EXPECT_TRUE(defaults.snapshot().empty());
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(log.records().empty());
}

TEST_F(TextOptionStoresTest, ModeLoadsOnlyExactRawValues) {
    struct Case {
        platform::PropertyValue stored;
        TextProcessingMode mode;
    };
    // Only exact lowercase raw strings map to a mode; another case, an empty string, a number or a
    // boolean all fall back to minimal.
    const std::vector<Case> cases = {
        {"light", TextProcessingMode::light},   {"no_llm", TextProcessingMode::recognitionOnly},
        {"Light", TextProcessingMode::minimal}, {"", TextProcessingMode::minimal},
        {3, TextProcessingMode::minimal},       {true, TextProcessingMode::minimal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.debugDescription());
        // Each case overwrites the same key, so the cases do not depend on their order.
        ASSERT_TRUE(defaults.set(TextProcessingModeStore::kKey, c.stored));
        EXPECT_EQ(TextProcessingModeStore::load(defaults), c.mode);
    }
}

TEST_F(TextOptionStoresTest, SavingTheModeWritesTheRawValueAndPostsOnce) {
    ASSERT_TRUE(TextProcessingModeStore::save(TextProcessingMode::repairOnly, defaults, notifications));
    // The value stored is the raw spelling "repair_only", not the enumerator name.
    EXPECT_EQ(defaults.string("Orvane.textProcessingMode"), "repair_only");
    EXPECT_EQ(postedNames(), std::vector<std::string>{"Orvane.TextProcessingModeStore.didChange"});
    // The notification carries the suite name in userInfo under "suite", so observers can tell
    // which suite changed.
    EXPECT_EQ(*posted.front().userInfo.at("suite").asString(), "com.varnel.dictation.dev");
    EXPECT_EQ(TextProcessingModeStore::load(defaults), TextProcessingMode::repairOnly);
}

TEST_F(TextOptionStoresTest, AWriteThatIsNotDurableIsReportedButStillHolds) {
    // With writes failing, save reports false, yet the value still reads back and a notification
    // is still posted.
    defaults.setWritesFail(true);
    EXPECT_FALSE(TextProcessingModeStore::save(TextProcessingMode::light, defaults, notifications));
    EXPECT_EQ(TextProcessingModeStore::load(defaults), TextProcessingMode::light);
    EXPECT_FALSE(TextStyleStore::save({true}, defaults, notifications));
    EXPECT_TRUE(TextStyleStore::load(defaults).alwaysLowercase);
    // Two failed saves still post one notification each.
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(TextOptionStoresTest, StyleLoadsKnownSpellingsAndFallsBackOtherwise) {
    struct Case {
        std::optional<platform::PropertyValue> lower;
        std::optional<platform::PropertyValue> greeting;
        std::optional<platform::PropertyValue> quotes;
        DictationTextStylePreferences expected;
    };
    // alwaysLowercase accepts only a boolean, so the string "true" and the number 1 both fall
    // back. Greeting and quotes accept only exact lowercase spellings. customizationEnabled comes
    // back true in every case because no key for it is stored.
    const std::vector<Case> cases = {
        {true, "period", "straight", {true, DictationGreetingSign::period, DictationQuoteStyle::straight, true}},
        {false, "none", "guillemets", {false, DictationGreetingSign::none, DictationQuoteStyle::guillemets, true}},
        {std::nullopt,
         "Period",
         "",
         {false, DictationGreetingSign::exclamation, DictationQuoteStyle::guillemets, true}},
        {"true",
         "exclamation",
         "Straight",
         {false, DictationGreetingSign::exclamation, DictationQuoteStyle::guillemets, true}},
        {1, 2, 3, {false, DictationGreetingSign::exclamation, DictationQuoteStyle::guillemets, true}},
    };
    for (const auto& c : cases) {
        // A fresh suite for each case keeps keys from earlier cases from leaking in.
        platform::sim::SimPreferencesSuite suite("case");
        if (c.lower) {
            ASSERT_TRUE(suite.set(TextStyleStore::kAlwaysLowercaseKey, *c.lower));
        }
        if (c.greeting) {
            ASSERT_TRUE(suite.set(TextStyleStore::kGreetingKey, *c.greeting));
        }
        if (c.quotes) {
            ASSERT_TRUE(suite.set(TextStyleStore::kQuotesKey, *c.quotes));
        }
        EXPECT_EQ(TextStyleStore::load(suite), c.expected);
    }
}

TEST_F(TextOptionStoresTest, SavingTheStyleWritesThreeKeysAndPostsOnce) {
    const DictationTextStylePreferences preferences{true, DictationGreetingSign::none, DictationQuoteStyle::straight,
                                                    false};
    ASSERT_TRUE(TextStyleStore::save(preferences, defaults, notifications));
    // Only three keys are written, and customizationEnabled is not among them, so it reloads as
    // true even though false was saved.
    const platform::PropertyValue::Dictionary expected = {
        {"Orvane.textStyle.alwaysLowercase.v1", true},
        {"Orvane.textStyle.greeting.v1", "none"},
        {"Orvane.textStyle.quotes.v1", "straight"},
    };
    EXPECT_EQ(defaults.snapshot(), expected);
    EXPECT_EQ(postedNames(), std::vector<std::string>{"Orvane.TextStyleStore.didChange"});
    auto reloaded = preferences;
    reloaded.customizationEnabled = true;
    EXPECT_EQ(TextStyleStore::load(defaults), reloaded);
}

TEST_F(TextOptionStoresTest, PublicReleaseRewritesAnyOtherModelOnce) {
    struct Case {
        const char* stored;
        const char* reason;
    };
    // In a public release, known non-default models are logged as unsupported_model. Unparseable
    // values, including a different case of the default, are logged as unknown_value. In both
    // cases the key is rewritten to "tavrin".
    for (const auto& c : std::vector<Case>{{"ultra", "unsupported_model"},
                                           {"custom", "unsupported_model"},
                                           {"vivora_v2_realtime", "unsupported_model"},
                                           {"whisper-large", "unknown_value"},
                                           {"Tavrin", "unknown_value"}}) {
        SCOPED_TRACE(c.stored);
        // The fixture is shared across the loop, and each case expects exactly one notification
        // and one log line, so both are cleared first.
        posted.clear();
        log.clear();
        ASSERT_TRUE(defaults.set(TranscriptionModelStore::kKey, platform::PropertyValue(c.stored)));
        EXPECT_EQ(TranscriptionModelStore::load(defaults, true, false, notifications, asr), TranscriptionModel::tavrin);
        EXPECT_EQ(defaults.string("Orvane.transcriptionModel"), "tavrin");
        EXPECT_EQ(postedNames(), std::vector<std::string>{"Orvane.TranscriptionModelStore.didChange"});
        EXPECT_EQ(
            log.lines(true),
            std::vector<std::string>{std::string("public_release_transcription_model_normalized reason=") + c.reason});
        // The line goes to the asr logger's category at notice level.
        EXPECT_EQ(log.records().front().category, "asr");
        EXPECT_EQ(log.records().front().level, platform::LogLevel::notice);

        // The rewrite happens once: the next load finds "tavrin".
        EXPECT_EQ(TranscriptionModelStore::load(defaults, true, false, notifications, asr), TranscriptionModel::tavrin);
        // The counts stay at one after the second load, which proves the rewrite was not repeated.
        EXPECT_EQ(posted.size(), 1u);
        EXPECT_EQ(log.records().size(), 1u);
    }
}

TEST_F(TextOptionStoresTest, AStoredDefaultModelCausesNoWriteNotificationOrLogLine) {
    ASSERT_TRUE(defaults.set(TranscriptionModelStore::kKey, platform::PropertyValue("tavrin")));
    int writes = 0;
    // Counts every key write to the suite from here on, so a load that rewrote "tavrin" would be
    // caught even if it posted nothing.
    auto watch = defaults.observe([&](const std::string&) { ++writes; });
    EXPECT_EQ(TranscriptionModelStore::load(defaults, true, false, notifications, asr), TranscriptionModel::tavrin);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(log.records().empty());
}

TEST_F(TextOptionStoresTest, OutsideThePublicReleaseStoredModelsAreReturnedAsStored) {
    struct Case {
        const char* stored;
        bool customAllowed;
        TranscriptionModel model;
    };
    // Outside a public release, "custom" is returned only when custom models are allowed and
    // otherwise loads as tavrin; an unknown value also loads as tavrin. In every case the stored
    // string stays as it was.
    for (const auto& c : std::vector<Case>{{"ultra", false, TranscriptionModel::ultra},
                                           {"vivora_v2", false, TranscriptionModel::vivoraV2},
                                           {"custom", false, TranscriptionModel::tavrin},
                                           {"custom", true, TranscriptionModel::custom},
                                           {"nonsense", true, TranscriptionModel::tavrin}}) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(defaults.set(TranscriptionModelStore::kKey, platform::PropertyValue(c.stored)));
        EXPECT_EQ(TranscriptionModelStore::load(defaults, false, c.customAllowed, notifications, asr), c.model);
        EXPECT_EQ(defaults.string(TranscriptionModelStore::kKey), c.stored);
    }
    // No notification or log line appears outside a public release, even for values that loaded as
    // the default.
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(log.records().empty());
}

} // namespace
} // namespace orvane
