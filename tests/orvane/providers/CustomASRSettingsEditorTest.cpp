/*
 * Drives CustomASRSettingsEditor over a real CustomASRConfigurationStore backed by a simulated
 * keychain and preferences, with the main queue of virtual time, and checks the state it shows
 * after each user action: loading, editing, saving, switching, adding a slot and inserting the
 * example. Unsaved text is saved before the editor leaves a slot, and an invalid text blocks
 * switching and adding with a prefixed message; a failed save keeps the typed text and shows the
 * bare error. Tests compare the shown state with what the store itself reads, so the editor must
 * show the stored form rather than the typed one after a save.
 */
#include "orvane/providers/CustomASRSettingsEditor.h"

#include "concurrency/VirtualTime.h"
#include "orvane/providers/CustomASRConfigurationStore.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimKeychain.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvane;
using platform::sim::SimKeychain;

namespace {

constexpr std::string_view kEditorProfile = R"({"endpoint": "https://asr.example.com/v1", "api_key": "sk-typed"})";

class CustomASRSettingsEditorTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    SimKeychain keychain;
    platform::NotificationCenter notifications;
    platform::sim::SimPreferencesSuite defaults{"channel"};
    CustomASRConfigurationStore store{keychain, notifications, AppChannelNamespace::tableRow(AppChannel::prod)};
    // Declared after the store and the suite, both of which it is given.
    CustomASRSettingsEditor editor{time.main(), store, defaults};

    const CustomASRSettingsEditorState& shown() const { return editor.state(); }

    // Uses the store's own naming, so the tests follow whatever key the store writes.
    std::string activeKey() const { return store.defaultsKey(CustomASRConfigurationStore::kActiveProfileKey); }

    // Message and error flag are always checked together.
    void expectStatus(std::optional<std::string> message, bool hasError) {
        EXPECT_EQ(shown().statusMessage, message);
        EXPECT_EQ(shown().hasError, hasError);
    }
};

} // namespace

// A missing, zero or negative active value opens slot 1; a positive one such as 3 opens that slot.
TEST_F(CustomASRSettingsEditorTest, OpensOnTheActiveSlotWithItsText) {
    struct Case {
        std::optional<std::int64_t> active;
        std::int64_t shownSlot;
    };
    const Case cases[] = {{std::nullopt, 1}, {0, 1}, {1, 1}, {-3, 1}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownSlot);
        if (c.active)
            ASSERT_TRUE(defaults.set(activeKey(), *c.active));
        else
            ASSERT_TRUE(defaults.remove(activeKey()));
        // Called again for every case, so each case sees the value just written.
        editor.load();
        EXPECT_EQ(shown().selectedProfile, CustomASRProfileSlot{c.shownSlot});
        EXPECT_EQ(shown().profiles, store.profiles(defaults));
        EXPECT_EQ(shown().configurationJSON, store.profileText({c.shownSlot}, defaults));
        expectStatus(std::nullopt, false);
    }
}

// After a save the text shown is the stored form: the marker in place of the typed key and the
// keys sorted.
TEST_F(CustomASRSettingsEditorTest, SavingShowsTheStoredFormWithTheKeyMovedToTheKeychain) {
    editor.load();
    editor.editConfigurationJSON(std::string(kEditorProfile));
    editor.save();
    expectStatus("Сохранён Custom 1", false);
    EXPECT_EQ(shown().configurationJSON.find("sk-typed"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(shown().configurationJSON)["api_key"], "__stored_in_keychain__");
    EXPECT_LT(shown().configurationJSON.find("\"api_key\""), shown().configurationJSON.find("\"endpoint\""));
    EXPECT_EQ(store.storedAPIKey({1}), "sk-typed");
}

// An empty text fails as invalid JSON; the shown text is left as typed.
TEST_F(CustomASRSettingsEditorTest, AFailedSaveKeepsTheTextAndShowsTheBareMessage) {
    editor.load();
    editor.editConfigurationJSON("");
    editor.save();
    expectStatus("Конфигурация Custom ASR содержит некорректный JSON.", true);
    EXPECT_EQ(shown().configurationJSON, "");

    editor.editConfigurationJSON(std::string(kEditorProfile));
    // A keychain failure is shown as its bare message, without any prefix.
    keychain.failNext(SimKeychain::Operation::update, platform::keychain_status::interactionNotAllowed);
    editor.save();
    expectStatus("User interaction is not allowed.", true);
    EXPECT_EQ(shown().configurationJSON, kEditorProfile);
}

// Choosing the slot already selected leaves even an invalid unsaved text alone and makes no
// keychain call.
TEST_F(CustomASRSettingsEditorTest, ChoosingTheSelectedSlotChangesNothing) {
    editor.load();
    editor.editConfigurationJSON("{not saved");
    auto before = shown();
    auto calls = keychain.totalCalls();
    editor.switchProfile({1});
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(keychain.totalCalls(), calls);
}

// An invalid text blocks both switching and adding; the slot, the text and the stored active slot
// stay, and the message carries the validation error after a prefix.
TEST_F(CustomASRSettingsEditorTest, AnInvalidTextKeepsTheUserOnTheCurrentSlot) {
    // Selecting 2 and then 1 lists slot 2 while leaving slot 1 active.
    store.selectProfile({2}, defaults);
    store.selectProfile({1}, defaults);
    editor.load();
    editor.editConfigurationJSON(R"({"endpoint": "http://asr.example.com"})");
    editor.switchProfile({2});
    EXPECT_EQ(shown().selectedProfile, CustomASRProfileSlot{1});
    EXPECT_EQ(shown().configurationJSON, R"({"endpoint": "http://asr.example.com"})");
    expectStatus("Сначала исправьте текущий JSON: Custom ASR принимает только HTTPS endpoint.", true);
    EXPECT_EQ(defaults.integer(activeKey()), 1);

    editor.addProfile();
    expectStatus("Сначала исправьте текущий JSON: Custom ASR принимает только HTTPS endpoint.", true);
    EXPECT_EQ(shown().profiles, (std::vector<CustomASRProfileSlot>{{1}, {2}})) << "no slot is added";
}

// Inserting the example replaces the unsaved text and clears the status without writing anything;
// switching away then saves it into slot 1.
TEST_F(CustomASRSettingsEditorTest, TheExampleReplacesUnsavedTextAndIsSavedOnlyWhenSwitching) {
    store.selectProfile({2}, defaults);
    store.selectProfile({1}, defaults);
    editor.load();
    editor.editConfigurationJSON("{half typed");
    auto changesBefore = defaults.snapshot();
    editor.insertExample();
    EXPECT_EQ(shown().configurationJSON, CustomASRConfiguration::defaultProfileJSON());
    expectStatus(std::nullopt, false);
    EXPECT_EQ(defaults.snapshot(), changesBefore);

    editor.switchProfile({2});
    expectStatus("Активен Custom 2", false);
    EXPECT_EQ(shown().selectedProfile, CustomASRProfileSlot{2});
    EXPECT_EQ(defaults.integer(activeKey()), 2);
    auto savedSlotOne = nlohmann::json::parse(store.profileText({1}, defaults));
    EXPECT_EQ(savedSlotOne["endpoint"],
              nlohmann::json::parse(CustomASRConfiguration::defaultProfileJSON())["endpoint"]);
}

// Adding first saves the edited text of slot 1, then copies slot 1 with its key into slot 3, after
// the listed 2, and selects the copy.
TEST_F(CustomASRSettingsEditorTest, AddingASlotCopiesTheSelectedOneAndSelectsTheCopy) {
    store.selectProfile({2}, defaults);
    store.selectProfile({1}, defaults);
    editor.load();
    editor.editConfigurationJSON(std::string(kEditorProfile));
    editor.addProfile();
    expectStatus("Создан Custom 3", false);
    EXPECT_EQ(shown().selectedProfile, CustomASRProfileSlot{3});
    EXPECT_EQ(shown().profiles, (std::vector<CustomASRProfileSlot>{{1}, {2}, {3}}));
    EXPECT_EQ(shown().configurationJSON, store.profileText({1}, defaults));
    EXPECT_EQ(store.storedAPIKey({3}), "sk-typed");
}

// load, editConfigurationJSON, save and insertExample each publish exactly once.
TEST_F(CustomASRSettingsEditorTest, PublishesOneChangePerAction) {
    int changes = -1; // the sink delivers the current state first
    auto observation = editor.sinkState([&](const auto&) { ++changes; });
    editor.load();
    editor.editConfigurationJSON(std::string(kEditorProfile));
    editor.save();
    editor.insertExample();
    EXPECT_EQ(changes, 4);
}
