/*
 * Exercises CustomASRConfigurationStore against a simulated keychain and preference suite: how
 * profile slots are listed and selected, how a slot's text is read (stored text, a conversion of
 * the older single-profile settings, or the example), and how saving moves the API key into the
 * keychain while the stored text keeps only a marker. The fixture builds the store over the
 * keychain, a notification center and the prod channel contract, and counts every change
 * notification so each test can check how many changes an action announced. Helpers build the
 * exact preference keys and keychain queries the store is expected to use, so tests can plant and
 * inspect data without going through the store.
 */
#include "orvane/providers/CustomASRConfigurationStore.h"

#include "orvane/providers/CustomASRConfigurationError.h"
#include "orvane/providers/CustomASRKeychainError.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimKeychain.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvane;
using platform::sim::SimKeychain;

namespace {

using StoreSlots = std::vector<CustomASRProfileSlot>;

class CustomASRConfigurationStoreTest : public ::testing::Test {
protected:
    SimKeychain keychain;
    platform::NotificationCenter notifications;
    // The prod row; the "prod" segments hard-coded in key() and slotQuery() must agree with it.
    const AppChannelNamespace::Contract& contract = AppChannelNamespace::tableRow(AppChannel::prod);
    // The store never holds this suite; every store call that reads or writes preferences takes it
    // as an argument.
    platform::sim::SimPreferencesSuite defaults{"channel"};
    // Members are initialized in declaration order, so the store is built after the keychain,
    // notification center and contract it is given.
    CustomASRConfigurationStore store{keychain, notifications, contract};
    int changes = 0;
    // Kept as a member for the fixture's lifetime; each kDidChangeNotification adds one to
    // changes.
    concurrency::Subscription changeObservation = notifications.addObserver(
        std::string(CustomASRConfigurationStore::kDidChangeNotification), [this](const auto&) { ++changes; });

    // Builds the channel-prefixed preference name, e.g. key("customASR.model.v2") gives
    // "Orvane.v2.prod.customASR.model.v2".
    std::string key(std::string_view name) { return "Orvane.v2.prod." + std::string(name); }

    // All slots share one service; only the account differs by its "slot-N" suffix, e.g. slot 2
    // ends in "slot-2".
    platform::GenericPasswordQuery slotQuery(std::int64_t slot) {
        return {"com.varnel.dictation.v2.prod.custom-asr",
                "com.varnel.dictation.v2.prod.custom-asr.slot-" + std::to_string(slot)};
    }

    // Writes straight to the keychain, bypassing the store; a failed ASSERT here only returns from
    // this helper, not from the calling test.
    void plantKey(std::int64_t slot, std::string_view value) {
        ASSERT_EQ(keychain.add(slotQuery(slot), platform::KeychainData(value.begin(), value.end()),
                               platform::KeychainAccessibility::whenUnlocked),
                  platform::keychain_status::success);
    }

    // Returns nullopt when there is no item, so a deleted key can be told apart from an empty one.
    std::optional<std::string> keyOf(std::int64_t slot) {
        auto item = keychain.item(slotQuery(slot));
        if (!item)
            return std::nullopt;
        return std::string(item->data.begin(), item->data.end());
    }

    void set(std::string_view name, platform::PropertyValue value) {
        ASSERT_TRUE(defaults.set(key(name), std::move(value)));
    }

    // Slot 1 uses the bare name and other slots add ".N", e.g. slot 2 reads "...profileJSON.v2.2";
    // value() throws when nothing is stored, so call it only after a save.
    nlohmann::json storedProfile(std::int64_t slot) {
        auto name = key("customASR.profileJSON.v2") + (slot == 1 ? "" : "." + std::to_string(slot));
        return nlohmann::json::parse(defaults.string(name).value());
    }

    // The member is spliced in before the closing brace, so it must be empty or start with a
    // comma; the header refers to the key only through the {{api_key}} placeholder.
    std::string profileWithKey(std::string_view apiKeyMember) {
        return R"({"endpoint": "https://asr.example.com/v1", "headers": {"Authorization": "Bearer {{api_key}}"})" +
               std::string(apiKeyMember) + "}";
    }
};

} // namespace

// With nothing stored, only slot 1 is listed and active, and any slot, even an unlisted one such
// as 4, reads as the example; none of these reads notifies.
TEST_F(CustomASRConfigurationStoreTest, WithNothingStoredSlotOneIsTheExampleProfile) {
    EXPECT_EQ(store.profiles(defaults), StoreSlots{{1}});
    EXPECT_EQ(store.activeProfile(defaults), CustomASRProfileSlot{1});
    EXPECT_EQ(store.profileText({1}, defaults), CustomASRConfiguration::defaultProfileJSON());
    EXPECT_EQ(store.profileText({4}, defaults), CustomASRConfiguration::defaultProfileJSON());
    set("customASR.profileJSON.v2", "");
    EXPECT_EQ(store.profileText({1}, defaults), CustomASRConfiguration::defaultProfileJSON()) << "empty is missing";
    EXPECT_EQ(changes, 0);
}

// The listed slots merge slot 1, the active slot and the positive numbers of the stored list,
// deduplicated and ascending: [3, 0, -2, 3] with active 5 gives 1, 3, 5.
TEST_F(CustomASRConfigurationStoreTest, ListsStoredPositiveSlotsWithSlotOneAndTheActiveSlot) {
    using Array = platform::PropertyValue::Array;
    struct Case {
        const char* label;
        std::optional<platform::PropertyValue> list;
        std::optional<platform::PropertyValue> active;
        StoreSlots expected;
    };
    // A single text element discards the whole list, so 2 is dropped too; a non-array list is
    // ignored, but its active slot is still listed.
    const Case cases[] = {
        {"duplicates and non-positive numbers", Array{3, 0, -2, 3}, 5, {{1}, {3}, {5}}},
        {"a list with a text element", Array{2, "3"}, std::nullopt, {{1}}},
        {"an active value of 0", std::nullopt, 0, {{1}}},
        {"a negative active value", Array{2}, -4, {{1}, {2}}},
        {"a list that is not an array", platform::PropertyValue("2"), 2, {{1}, {2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from absent keys; remove reports success even when nothing was stored,
        // as the first case shows.
        ASSERT_TRUE(defaults.remove(key("customASR.profileList.v2")));
        ASSERT_TRUE(defaults.remove(key("customASR.activeProfile.v2")));
        if (c.list)
            set("customASR.profileList.v2", *c.list);
        if (c.active)
            set("customASR.activeProfile.v2", *c.active);
        EXPECT_EQ(store.profiles(defaults), c.expected);
    }
}

// Older settings for slot 1 convert only into a valid profile: an https endpoint that is not
// blank, a single-line model of at most 128 characters, and parameters that are empty or an object
// without a reserved name such as "Prompt".
TEST_F(CustomASRConfigurationStoreTest, SlotOneOfTheOlderSettingsReadsAsItsConversionWhenItMakesAValidProfile) {
    struct Case {
        const char* label;
        std::string endpoint;
        std::string model;
        std::string parameters;
        bool converts;
    };
    const Case cases[] = {
        {"a model of 128 characters", "https://old.example/v1", std::string(128, 'm'), "{\"temperature\": 0}", true},
        {"missing parameters", "https://old.example/v1", "whisper-1", "", true},
        {"a model of 129 characters", "https://old.example/v1", std::string(129, 'm'), "{}", false},
        {"a model with a line break", "https://old.example/v1", "whisper\n1", "{}", false},
        {"no endpoint", " ", "whisper-1", "{}", false},
        {"an http endpoint", "http://old.example/v1", "whisper-1", "{}", false},
        {"parameters that are not an object", "https://old.example/v1", "whisper-1", "[1]", false},
        {"a reserved parameter", "https://old.example/v1", "whisper-1", "{\"Prompt\": \"x\"}", false},
    };
    // Planted once for every case; this key is why even a failed conversion, which reads as the
    // example, carries the marker.
    plantKey(1, "sk-old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        set("customASR.endpoint.v2", c.endpoint);
        set("customASR.model.v2", c.model);
        set("customASR.prompt.v2", " Термины ");
        set("customASR.parametersJSON.v2", c.parameters);
        // Any case that does not convert falls back to the example, checked here by its endpoint.
        auto text = store.profileText({1}, defaults);
        if (!c.converts) {
            EXPECT_EQ(nlohmann::json::parse(text)["endpoint"],
                      nlohmann::json::parse(CustomASRConfiguration::defaultProfileJSON())["endpoint"]);
            EXPECT_EQ(nlohmann::json::parse(text)["api_key"], "__stored_in_keychain__");
            continue;
        }
        // Parsing with the stored key resolves the marker back to "sk-old".
        auto document = CustomASRConfigurationDocument::parse(text, "sk-old");
        EXPECT_EQ(document.configuration.endpoint, c.endpoint);
        EXPECT_EQ(document.configuration.headers, (CustomASRFieldMap{{"Authorization", "Bearer {{api_key}}"}}));
        EXPECT_EQ(document.configuration.multipart.fields.at("model"), c.model);
        // The prompt is stored with surrounding spaces and reads back trimmed.
        EXPECT_EQ(document.configuration.multipart.fields.at("prompt"), "Термины");
        EXPECT_EQ(document.apiKey, "sk-old");
        EXPECT_EQ(nlohmann::json::parse(text)["api_key"], "__stored_in_keychain__");
        // The key itself never appears in the text, only the marker.
        EXPECT_EQ(text.find("sk-old"), std::string::npos);
    }
    EXPECT_FALSE(defaults.hasObject(key("customASR.profileJSON.v2"))) << "a conversion is only read";
}

// Four api_key forms: a typed key is trimmed and replaces the stored one; the marker or a missing
// member keeps it; an empty string deletes it and is stored as an empty value.
TEST_F(CustomASRConfigurationStoreTest, SavingKeepsTheKeyInTheKeychainAndOnlyTheMarkerInTheText) {
    struct Case {
        const char* label;
        std::string apiKeyMember;
        std::optional<std::string> keyAfter;
        std::string storedMarker;
    };
    const Case cases[] = {
        {"a typed key replaces the stored one", R"(, "api_key": "  sk-new  ")", "sk-new", "__stored_in_keychain__"},
        {"the marker keeps the stored key", R"(, "api_key": "__stored_in_keychain__")", "sk-old",
         "__stored_in_keychain__"},
        {"no api_key keeps the stored key", "", "sk-old", "__stored_in_keychain__"},
        {"an empty api_key deletes the key", R"(, "api_key": "")", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Resetting the active slot to 1 lets each case show that saving slot 2 makes it active.
        ASSERT_TRUE(defaults.set(key("customASR.activeProfile.v2"), 1));
        // A fresh "sk-old" for every case, since the previous case may have replaced or deleted
        // it.
        keychain.remove(slotQuery(2));
        plantKey(2, "sk-old");
        int changesBefore = changes;
        store.saveProfileText(profileWithKey(c.apiKeyMember), {2}, defaults);
        EXPECT_EQ(keyOf(2), c.keyAfter);
        auto stored = storedProfile(2);
        EXPECT_EQ(stored["api_key"], c.storedMarker);
        EXPECT_EQ(stored["endpoint"], "https://asr.example.com/v1");
        EXPECT_EQ(defaults.integer(key("customASR.activeProfile.v2")), 2);
        // Each save sends exactly one notification.
        EXPECT_EQ(changes, changesBefore + 1);
        // No preference value anywhere may contain a key.
        for (const auto& [name, value] : defaults.snapshot())
            EXPECT_EQ(value.debugDescription().find("sk-"), std::string::npos) << name;
    }
    // After the last case, the one that deleted the key, the stored text is returned as stored.
    EXPECT_EQ(store.profileText({2}, defaults), defaults.string(key("customASR.profileJSON.v2.2")));
    EXPECT_EQ(store.profiles(defaults), (StoreSlots{{1}, {2}})) << "the active slot is listed, not stored in the list";
}

// A saved text is re-rendered: " : " separators, keys in sorted order (api_key before endpoint,
// response before timeout_seconds), "/" left unescaped, and members such as api_key and response
// filled in even though the input lacked them.
TEST_F(CustomASRConfigurationStoreTest, AStoredTextIsPrettyPrintedWithSortedKeysAndUnescapedSlashes) {
    store.saveProfileText(R"({"timeout_seconds": 30, "endpoint": "https://asr.example.com/v1/x"})", {1}, defaults);
    auto text = store.profileText({1}, defaults);
    EXPECT_NE(text.find("\"endpoint\" : \"https://asr.example.com/v1/x\""), std::string::npos) << text;
    EXPECT_LT(text.find("\"api_key\""), text.find("\"endpoint\""));
    EXPECT_LT(text.find("\"response\""), text.find("\"timeout_seconds\""));
    // Rendering is stable: parsing the stored text and rendering it again gives the same string.
    EXPECT_EQ(text, CustomASRConfigurationStore::renderProfileText(
                        CustomASRConfigurationDocument::parse(text, "").configuration, ""));
}

// Neither a validation failure (an http endpoint) nor a keychain failure may change preferences,
// the key or the notification count.
TEST_F(CustomASRConfigurationStoreTest, ARefusedSaveWritesNothing) {
    plantKey(1, "sk-old");
    auto before = defaults.snapshot();
    EXPECT_THROW(store.saveProfileText(R"({"endpoint": "http://asr.example.com"})", {1}, defaults),
                 CustomASRConfigurationError);
    // Slot 1 already holds a key, so storing "sk-new" goes through update, which this makes fail
    // once.
    keychain.failNext(SimKeychain::Operation::update, platform::keychain_status::interactionNotAllowed);
    try {
        store.saveProfileText(profileWithKey(R"(, "api_key": "sk-new")"), {1}, defaults);
        ADD_FAILURE() << "saved";
    } catch (const CustomASRKeychainError& error) {
        EXPECT_EQ(error.status(), platform::keychain_status::interactionNotAllowed);
        // The error text is the keychain status message.
        EXPECT_EQ(std::string(error.what()), "User interaction is not allowed.");
    }
    EXPECT_EQ(defaults.snapshot(), before);
    EXPECT_EQ(keyOf(1), "sk-old");
    EXPECT_EQ(changes, 0);
}

// While the keychain is locked, reads for display neither prompt nor fail; only a save prompts,
// once per attempt.
TEST_F(CustomASRConfigurationStoreTest, OnALockedKeychainOnlyTheSaveTheUserAskedForShowsTheUnlockPrompt) {
    plantKey(1, "sk-old");
    // Dismiss makes the prompt end as userCanceled, so the save fails and the old key stays.
    keychain.lock(SimKeychain::UnlockAnswer::dismiss);
    EXPECT_EQ(store.storedAPIKey({1}), "") << "a read for display never asks";
    EXPECT_EQ(store.defaultProfileText({1}), CustomASRConfiguration::defaultProfileJSON());
    EXPECT_EQ(keychain.promptsShown(), 0u);
    try {
        store.saveProfileText(profileWithKey(R"(, "api_key": "sk-new")"), {1}, defaults);
        ADD_FAILURE() << "saved";
    } catch (const CustomASRKeychainError& error) {
        EXPECT_EQ(error.status(), platform::keychain_status::userCanceled);
    }
    EXPECT_EQ(keychain.promptsShown(), 1u);
    EXPECT_EQ(keyOf(1), "sk-old");

    // Now the prompt unlocks, so the second save prompts again (two in total) and succeeds.
    keychain.lock(SimKeychain::UnlockAnswer::unlock);
    store.saveProfileText(profileWithKey(R"(, "api_key": "sk-new")"), {1}, defaults);
    EXPECT_EQ(keychain.promptsShown(), 2u);
    EXPECT_EQ(keyOf(1), "sk-new");
    EXPECT_EQ(store.storedAPIKey({1}), "sk-new");
}

TEST_F(CustomASRConfigurationStoreTest, AKeychainThatCannotBeReadIsNeverTakenForNoKey) {
    // Read as "no key", the marker would resolve to an empty key and the save would delete the stored one.
    plantKey(1, "sk-old");
    // A forced copy failure must make the save throw rather than let the marker resolve to an
    // empty key.
    keychain.failNext(SimKeychain::Operation::copy, platform::keychain_status::interactionNotAllowed);
    EXPECT_THROW(store.saveProfileText(profileWithKey(R"(, "api_key": "__stored_in_keychain__")"), {1}, defaults),
                 CustomASRKeychainError);
    EXPECT_EQ(keyOf(1), "sk-old");
    keychain.failNext(SimKeychain::Operation::copy, platform::keychain_status::interactionNotAllowed);
    // storedAPIKey turns the same failure into an empty key.
    EXPECT_EQ(store.storedAPIKey({1}), "") << "for display, an unreadable key reads as none";
}

// Storing an empty key removes the item; a missing item counts as success, but any other remove
// failure is thrown.
TEST_F(CustomASRConfigurationStoreTest, StoringAnEmptyKeyThatWasNeverStoredSucceeds) {
    EXPECT_NO_THROW(store.storeAPIKey("", {7}));
    keychain.failNext(SimKeychain::Operation::remove, platform::keychain_status::notAvailable);
    EXPECT_THROW(store.storeAPIKey("", {7}), CustomASRKeychainError);
    store.storeAPIKey("sk-7", {7});
    EXPECT_EQ(keyOf(7), "sk-7");
    // New keys are stored with whenUnlocked accessibility.
    EXPECT_EQ(keychain.item(slotQuery(7))->accessibility, platform::KeychainAccessibility::whenUnlocked);
    EXPECT_EQ(store.storedAPIKey({7}), "sk-7");
}

// Notifications so far: this save (1), the two adds (2, 3) and the selection (4).
TEST_F(CustomASRConfigurationStoreTest, AddingASlotCopiesTheSourceProfileAndItsKey) {
    plantKey(1, "sk-one");
    store.saveProfileText(profileWithKey(R"(, "multipart": {"fields": {"fast_mode": "2"}})"), {1}, defaults);
    // false means copy from the given slot; the new slot takes the next number after the highest
    // listed one.
    auto added = store.addProfile({1}, false, defaults);
    EXPECT_EQ(added, CustomASRProfileSlot{2});
    EXPECT_EQ(keyOf(2), "sk-one");
    EXPECT_EQ(storedProfile(2)["api_key"], "__stored_in_keychain__");
    EXPECT_EQ(storedProfile(2)["multipart"]["fields"]["fast_mode"], "2");
    EXPECT_EQ(store.addProfile({1}, true, defaults), CustomASRProfileSlot{3}) << "the active slot 2 as the source";
    EXPECT_EQ(keyOf(3), "sk-one");
    store.selectProfile({2}, defaults);
    EXPECT_EQ(defaults.integer(key("customASR.activeProfile.v2")), 2);
    // Unlike the active slot, added slots are written into the stored list, slot 1 included.
    EXPECT_EQ(defaults.array(key("customASR.profileList.v2")), (platform::PropertyValue::Array{1, 2, 3}));
    EXPECT_EQ(changes, 4);
}

// Selecting an unlisted slot both lists it after 1 and makes it active, with one notification.
TEST_F(CustomASRConfigurationStoreTest, SelectingAnUnlistedSlotListsIt) {
    store.selectProfile({6}, defaults);
    EXPECT_EQ(defaults.array(key("customASR.profileList.v2")), (platform::PropertyValue::Array{1, 6}));
    EXPECT_EQ(store.activeProfile(defaults), CustomASRProfileSlot{6});
    EXPECT_EQ(changes, 1);
}

// A stored text that is not valid JSON makes adding throw before any preference or keychain write.
TEST_F(CustomASRConfigurationStoreTest, AddingFromAnInvalidStoredTextWritesNothing) {
    set("customASR.profileJSON.v2", "{broken");
    plantKey(1, "sk-one");
    auto before = defaults.snapshot();
    EXPECT_THROW(store.addProfile({1}, false, defaults), CustomASRConfigurationError);
    EXPECT_EQ(defaults.snapshot(), before);
    EXPECT_FALSE(keyOf(2));
}

// Without a key the example is returned unchanged; with one it differs only in carrying the
// marker.
TEST_F(CustomASRConfigurationStoreTest, TheExampleCarriesTheMarkerWhenTheSlotHasAKey) {
    EXPECT_EQ(store.defaultProfileText({3}), CustomASRConfiguration::defaultProfileJSON());
    plantKey(3, "sk-3");
    auto withKey = nlohmann::json::parse(store.defaultProfileText({3}));
    auto example = nlohmann::json::parse(CustomASRConfiguration::defaultProfileJSON());
    EXPECT_EQ(withKey["api_key"], "__stored_in_keychain__");
    // Clearing api_key makes it equal to the example, so the example's own api_key is empty.
    withKey["api_key"] = "";
    EXPECT_EQ(withKey, example);
}

// When the suite refuses writes, both saving and selecting throw PreferencesError.
TEST_F(CustomASRConfigurationStoreTest, ASuiteThatCannotKeepTheChangeFailsTheSave) {
    defaults.setWritesFail(true);
    EXPECT_THROW(store.saveProfileText(profileWithKey(""), {1}, defaults), platform::PreferencesError);
    EXPECT_THROW(store.selectProfile({2}, defaults), platform::PreferencesError);
}
