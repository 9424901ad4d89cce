/*
 * Checks CustomHotkeyStore, which persists a captured shortcut as three preference values: key
 * code, Carbon modifier mask and label. It loads the shortcut back only when the stored values
 * describe a usable shortcut. The tests run against a simulated preferences suite held by the
 * fixture, writing raw values directly to probe the load rules. The last tests cover
 * Captured::keyCaps and the helpers that turn event modifier flags into a Carbon mask, and a mask
 * into physical key codes.
 */
#include "orvane/capture/hotkey/CustomHotkeyStore.h"

#include "orvane/capture/hotkey/HotkeyModifiers.h"
#include "platform/KeyboardEvents.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

class CustomHotkeyStoreTest : public ::testing::Test {
protected:
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
};

TEST_F(CustomHotkeyStoreTest, ASavedShortcutLoadsBackIncludingOneWithoutModifiers) {
    // 0x1A00 holds control, option and shift. Key 96 with a zero mask shows that a shortcut
    // without modifiers also round-trips.
    for (const auto& captured :
         {CustomHotkeyStore::Captured{40, 0x1A00, "K"}, CustomHotkeyStore::Captured{96, 0, "F5"}}) {
        ASSERT_TRUE(CustomHotkeyStore::save(captured, defaults));
        EXPECT_EQ(CustomHotkeyStore::load(defaults), captured);
    }
}

TEST_F(CustomHotkeyStoreTest, SavingARefusedKeyRemovesAllThreeKeys) {
    // Each refused code is saved over a valid shortcut, so the test sees the earlier values
    // actively removed, while save still returns true.
    for (std::uint32_t refused : {53u, 51u, 117u}) {
        SCOPED_TRACE(refused);
        ASSERT_TRUE(CustomHotkeyStore::save({40, 0x0100, "K"}, defaults));
        ASSERT_TRUE(CustomHotkeyStore::save({refused, 0x0100, "X"}, defaults));
        EXPECT_FALSE(defaults.hasObject(CustomHotkeyStore::kKeyCodeKey));
        EXPECT_FALSE(defaults.hasObject(CustomHotkeyStore::kModifiersKey));
        EXPECT_FALSE(defaults.hasObject(CustomHotkeyStore::kKeyLabelKey));
        EXPECT_EQ(CustomHotkeyStore::load(defaults), std::nullopt);
    }
}

struct StoredCustomHotkeyCase {
    const char* name;
    std::optional<platform::PropertyValue> keyCode;
    std::optional<platform::PropertyValue> modifiers;
    std::optional<platform::PropertyValue> label;
    std::optional<CustomHotkeyStore::Captured> expected;
};

TEST_F(CustomHotkeyStoreTest, StoredValuesLoadOnlyWhenTheyDescribeAUsableShortcut) {
    using platform::PropertyValue;
    // A load succeeds only with all of these: a key code that fits in 32 bits unsigned and is not
    // refused, a mask that fits 32 bits (missing reads as zero), and a non-empty label, each
    // stored with the expected type. 4294967296 is one past the largest 32-bit value.
    const std::vector<StoredCustomHotkeyCase> cases = {
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"missing modifiers read as none", PropertyValue(40), std::nullopt, PropertyValue(std::string("K")),
         CustomHotkeyStore::Captured{40, 0, "K"}},
        {"empty label", PropertyValue(40), PropertyValue(0x100), PropertyValue(std::string("")), std::nullopt},
        {"missing label", PropertyValue(40), PropertyValue(0x100), std::nullopt, std::nullopt},
        {"escape written by someone else", PropertyValue(53), PropertyValue(0), PropertyValue(std::string("Esc")),
         std::nullopt},
        {"delete", PropertyValue(51), PropertyValue(0), PropertyValue(std::string("Del")), std::nullopt},
        {"negative key code", PropertyValue(-1), PropertyValue(0), PropertyValue(std::string("K")), std::nullopt},
        {"key code beyond 32 bits", PropertyValue(4294967296LL), PropertyValue(0), PropertyValue(std::string("K")),
         std::nullopt},
        {"mask beyond 32 bits", PropertyValue(40), PropertyValue(-5), PropertyValue(std::string("K")), std::nullopt},
        {"key code of the wrong type", PropertyValue(std::string("40")), PropertyValue(0),
         PropertyValue(std::string("K")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [key, value] : {std::pair{CustomHotkeyStore::kKeyCodeKey, c.keyCode},
                                         std::pair{CustomHotkeyStore::kModifiersKey, c.modifiers},
                                         std::pair{CustomHotkeyStore::kKeyLabelKey, c.label}}) {
            // An absent value removes its key, so nothing left over from one row leaks into the
            // next.
            if (value)
                ASSERT_TRUE(defaults.set(key, *value));
            else
                ASSERT_TRUE(defaults.remove(key));
        }
        EXPECT_EQ(CustomHotkeyStore::load(defaults), c.expected);
    }
}

TEST(CustomHotkeyCaptured, KeyCapsListTheModifiersInFixedOrderThenTheLabel) {
    // Caps always come in the order control, option, shift, command, then the label; 0x1B00 is
    // 0x1A00 plus command's 0x0100.
    EXPECT_EQ((CustomHotkeyStore::Captured{40, 0x1A00, "K"}.keyCaps()), (std::vector<std::string>{"⌃", "⌥", "⇧", "K"}));
    EXPECT_EQ((CustomHotkeyStore::Captured{40, 0x1B00, "K"}.keyCaps()),
              (std::vector<std::string>{"⌃", "⌥", "⇧", "⌘", "K"}));
    EXPECT_EQ((CustomHotkeyStore::Captured{96, 0, "F5"}.keyCaps()), (std::vector<std::string>{"F5"}));
}

TEST(HotkeyModifiers, EventFlagsBecomeTheHotKeyMaskIgnoringOtherBits) {
    using namespace platform::modifier_flag;
    // Command and shift map to 0x0100 and 0x0200. Function, caps lock and the stray 0x10 bit
    // contribute nothing.
    EXPECT_EQ(carbonModifierMask(command | shift | function | capsLock | 0x10), 0x0300u);
    EXPECT_EQ(carbonModifierMask(option | control), 0x1800u);
    EXPECT_EQ(carbonModifierMask(function | 0x40), 0u);
}

TEST(HotkeyModifiers, AMaskNamesBothPhysicalKeysOfEachModifier) {
    // Each modifier in the mask yields both its left and right key codes: command and option give
    // 54, 55, 58 and 61, while control and shift give 59, 62, 56 and 60.
    EXPECT_EQ(modifierKeyCodes(0x0900), (std::set<std::uint16_t>{54, 55, 58, 61}));
    EXPECT_EQ(modifierKeyCodes(0x1200), (std::set<std::uint16_t>{56, 60, 59, 62}));
    EXPECT_TRUE(modifierKeyCodes(0).empty());
    // 0x0400 is none of the four modifier bits this helper maps, so it yields no keys.
    EXPECT_TRUE(modifierKeyCodes(0x0400).empty());
}

} // namespace
} // namespace orvane
