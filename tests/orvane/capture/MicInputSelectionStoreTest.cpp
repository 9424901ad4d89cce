/*
 * Checks the store that keeps the pinned microphone's UID and name in a preferences suite and
 * announces every store through the notification center. The fixture uses a simulated suite and
 * records, for each announcement, the suite named in its userInfo. The tests cover reading back
 * and removal, stored values that are empty or not strings, and a failed durable write.
 */
#include "orvane/capture/MicInputSelectionStore.h"

#include "platform/NotificationCenter.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

class MicInputSelectionStoreTest : public ::testing::Test {
protected:
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    platform::NotificationCenter notifications;
    std::vector<std::string> announcedSuites;
    // Records "" when the notification has no "suite" entry or the entry is not a string, so such
    // announcements still count.
    concurrency::Subscription token = notifications.addObserver(
        MicInputSelectionStore::kDidChangeNotification, [this](const platform::Notification& notification) {
            const auto* suite =
                notification.userInfo.contains("suite") ? notification.userInfo.at("suite").asString() : nullptr;
            announcedSuites.push_back(suite ? *suite : "");
        });
};

TEST_F(MicInputSelectionStoreTest, AStoredPinIsReadBackAndAnnounced) {
    ASSERT_TRUE(MicInputSelectionStore::storeSelection("usb-42", "USB Microphone", defaults, notifications));
    EXPECT_EQ(MicInputSelectionStore::selectedDeviceUID(defaults), "usb-42");
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceNameKey), "USB Microphone");
    EXPECT_EQ(announcedSuites, std::vector<std::string>{defaults.name()});

    ASSERT_TRUE(MicInputSelectionStore::storeSelection("usb-43", std::nullopt, defaults, notifications));
    // A missing name reads back as an empty string.
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceNameKey), "");
}

TEST_F(MicInputSelectionStoreTest, AnEmptyOrAbsentUidRemovesBothKeysAndIsStillAnnounced) {
    // Each loop stores a pin and then clears it, and both calls announce, so the two loops give 4
    // announcements.
    for (std::optional<std::string> uid : {std::optional<std::string>(""), std::optional<std::string>()}) {
        ASSERT_TRUE(MicInputSelectionStore::storeSelection("usb-42", "USB Microphone", defaults, notifications));
        ASSERT_TRUE(MicInputSelectionStore::storeSelection(uid, "ignored", defaults, notifications));
        EXPECT_FALSE(defaults.hasObject(MicInputSelectionStore::kSelectedDeviceUIDKey));
        EXPECT_FALSE(defaults.hasObject(MicInputSelectionStore::kSelectedDeviceNameKey));
        EXPECT_EQ(MicInputSelectionStore::selectedDeviceUID(defaults), std::nullopt);
    }
    EXPECT_EQ(announcedSuites.size(), 4u);
}

TEST_F(MicInputSelectionStoreTest, AnEmptyOrForeignStoredUidIsNoSelection) {
    ASSERT_TRUE(defaults.set(MicInputSelectionStore::kSelectedDeviceUIDKey, ""));
    EXPECT_EQ(MicInputSelectionStore::selectedDeviceUID(defaults), std::nullopt);
    // A stored value that is not a string reads as no selection.
    ASSERT_TRUE(defaults.set(MicInputSelectionStore::kSelectedDeviceUIDKey, 42));
    EXPECT_EQ(MicInputSelectionStore::selectedDeviceUID(defaults), std::nullopt);
}

TEST_F(MicInputSelectionStoreTest, AWriteThatCannotBeMadeDurableIsReportedYetHoldsAndIsAnnounced) {
    // The write cannot be made durable, yet the stored value can be read back and one announcement
    // still goes out.
    defaults.setWritesFail(true);
    auto stored = MicInputSelectionStore::storeSelection("usb-42", "USB Microphone", defaults, notifications);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().code(), platform::PreferencesErrorCode::writeFailed);
    EXPECT_EQ(MicInputSelectionStore::selectedDeviceUID(defaults), "usb-42");
    EXPECT_EQ(announcedSuites.size(), 1u);
}

} // namespace
} // namespace orvane
