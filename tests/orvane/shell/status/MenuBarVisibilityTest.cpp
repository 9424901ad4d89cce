/*
 * Exercises the menu-bar visibility setting together with the status-item owner, on a simulated
 * status bar and preferences suite. When activated, the setting reads a stored Bool under
 * kShowInMenuBarKey and asks a callback whether hiding is allowed. It applies each choice through
 * the owner, which adds or removes the bar item and reports whether that worked. Results show up
 * in the setting's isVisible and errorMessage and in what ends up stored.
 */
#include "orvane/shell/status/MenuBarStatusItemOwner.h"
#include "orvane/shell/status/MenuBarVisibilitySetting.h"
#include "orvane/shell/status/StatusItemHelpers.h"

#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimStatusBar.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using MenuBarSetting = MenuBarVisibilitySetting;

class MenuBarVisibilityTest : public ::testing::Test {
protected:
    // Rebuilds the setting on each call so it reads the preferences as they are now. Both
    // callbacks capture this, so a later change to canHide_ is seen by the same setting.
    MenuBarSetting& make() {
        setting_.emplace(
            defaults_, [this](bool visible) { return owner_.apply(visible); }, [this] { return canHide_; });
        return *setting_;
    }
    std::size_t itemsInBar() const { return bar_.items().size(); }

    platform::sim::SimStatusBar bar_;
    // Declared after bar_, which it is built from; reordering the members would hand it an
    // unconstructed bar.
    MenuBarStatusItemOwner owner_{bar_};
    platform::sim::SimPreferencesSuite defaults_{"channel"};
    bool canHide_ = true;
    // Optional so make() can replace the setting between table cases.
    std::optional<MenuBarSetting> setting_;
};

TEST_F(MenuBarVisibilityTest, LaunchingAppliesTheStoredChoiceOrShowsTheItemWhenHidingIsNotAllowed) {
    // One launch: the stored value (absent when empty), whether hiding is allowed and whether the
    // bar refuses buttons, then the expected visibility, item count, message and stored Bool
    // afterwards.
    struct Case {
        const char* name;
        std::optional<platform::PropertyValue> stored;
        bool canHide;
        bool refusesButtons;
        bool visible;
        std::size_t items;
        std::optional<std::string_view> message;
        std::optional<bool> storedAfter;
    };
    // Example: in "stored false, agent or other policy" hiding is not allowed, so the item is
    // shown, true is written back and kCannotHideMessage appears. The last case adds a buttonless
    // bar, so nothing can be shown and kRestoreFailedMessage appears instead.
    const Case cases[] = {
        {"no key", std::nullopt, true, false, true, 1, std::nullopt, std::nullopt},
        {"not a Bool", platform::PropertyValue("no"), true, false, true, 1, std::nullopt, std::nullopt},
        {"stored false, regular application", false, true, false, false, 0, std::nullopt, false},
        {"stored false, agent or other policy", false, false, false, true, 1, MenuBarSetting::kCannotHideMessage, true},
        {"no key, item without a button", std::nullopt, true, true, false, 0, MenuBarSetting::kUpdateFailedMessage,
         std::nullopt},
        {"stored false, not allowed, no button", false, false, true, false, 0, MenuBarSetting::kRestoreFailedMessage,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no item and no stored key. The removal's result is dropped because
        // the key is often already absent.
        owner_.apply(false);
        static_cast<void>(defaults_.remove(kShowInMenuBarKey));
        if (c.stored)
            defaults_.set(kShowInMenuBarKey, *c.stored).value();
        canHide_ = c.canHide;
        bar_.setRefusesButtons(c.refusesButtons);
        auto& setting = make();
        setting.activate();
        EXPECT_EQ(setting.isVisible.get(), c.visible);
        EXPECT_EQ(itemsInBar(), c.items);
        EXPECT_EQ(setting.errorMessage.get(), c.message ? std::optional(std::string(*c.message)) : std::nullopt);
        EXPECT_EQ(defaults_.boolValue(kShowInMenuBarKey), c.storedAfter);
        // The owner's pointer must follow the bar, so an item the bar refused is not kept.
        EXPECT_EQ(owner_.statusItem() != nullptr, c.items == 1) << "a refused item is not kept";
    }
}

// setVisible before activate makes nothing. A second activate does not apply again even though the
// item was removed by hand, so exactly one item was made.
TEST_F(MenuBarVisibilityTest, ActivatingTwiceAppliesOnce) {
    auto& setting = make();
    setting.setVisible(true);
    EXPECT_EQ(bar_.madeCount(), 0) << "ignored before launching finished";
    setting.activate();
    owner_.apply(false);
    setting.activate();
    EXPECT_EQ(bar_.madeCount(), 1);
}

TEST_F(MenuBarVisibilityTest, TheUsersChangeIsAppliedStoredOrRefusedWithItsMessage) {
    auto& setting = make();
    setting.activate();
    ASSERT_TRUE(setting.isVisible.get());

    canHide_ = false;
    setting.setVisible(false);
    EXPECT_EQ(setting.errorMessage.get(), std::string(MenuBarSetting::kCannotHideMessage));
    EXPECT_TRUE(setting.isVisible.get());
    EXPECT_EQ(itemsInBar(), 1u) << "the item stays";
    EXPECT_FALSE(defaults_.hasObject(kShowInMenuBarKey));

    // The value already shown, with a message displayed: applied again, and the message goes.
    setting.setVisible(true);
    EXPECT_FALSE(setting.errorMessage.get());
    EXPECT_EQ(defaults_.boolValue(kShowInMenuBarKey), true);

    canHide_ = true;
    setting.setVisible(false);
    EXPECT_FALSE(setting.isVisible.get());
    EXPECT_EQ(itemsInBar(), 0u);
    EXPECT_EQ(defaults_.boolValue(kShowInMenuBarKey), false);

    // With a bar that refuses buttons the show fails, and both visibility and the stored value
    // keep the last successful choice.
    bar_.setRefusesButtons(true);
    setting.setVisible(true);
    EXPECT_EQ(setting.errorMessage.get(), std::string(MenuBarSetting::kUpdateFailedMessage));
    EXPECT_FALSE(setting.isVisible.get());
    EXPECT_EQ(defaults_.boolValue(kShowInMenuBarKey), false) << "a failed change keeps the stored choice";
}

// Two apply(true) calls make one item. The listener hears true on the add and false on the
// removal, and nothing for a no-op hide or a refused item.
TEST_F(MenuBarVisibilityTest, TheOwnerTellsOfEveryNewOrRemovedItemOnly) {
    std::vector<bool> told;
    owner_.setDidChange([&](platform::StatusItem* item) { told.push_back(item != nullptr); });
    EXPECT_TRUE(owner_.apply(false));
    EXPECT_TRUE(told.empty()) << "hiding with no item tells nobody";
    EXPECT_TRUE(owner_.apply(true));
    EXPECT_TRUE(owner_.apply(true));
    EXPECT_EQ(bar_.madeCount(), 1);
    EXPECT_TRUE(owner_.apply(false));
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    bar_.setRefusesButtons(true);
    EXPECT_FALSE(owner_.apply(true));
    EXPECT_EQ(itemsInBar(), 0u) << "the buttonless item leaves the bar again";
    EXPECT_EQ(told.size(), 2u);
}

} // namespace
} // namespace orvane
