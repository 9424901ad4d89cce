// The simulated application's script: reopening it, opening and choosing in its main menu; and the simulated updater.
#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane::platform::sim {
namespace {

// A menu target that enables what the test says and records what it performs with the item's represented object.
class RecordingMenuTarget final : public MenuItemTarget {
public:
    // Each call is counted so the menu test can see which items were asked; it answers false only
    // for the "disabled:" action.
    bool validateMenuItem(const MenuItem& item) override {
        ++validations;
        return item.action != "disabled:";
    }
    void performAction(std::string_view action, const MenuItem& item) override {
        // Without a string represented object only the action is recorded; "open:" with "history"
        // becomes "open: history".
        const std::string* page = item.representedObject ? item.representedObject->asString() : nullptr;
        performed.push_back(std::string(action) + (page ? " " + *page : std::string()));
    }
    int validations = 0;
    std::vector<std::string> performed;
};

class SimApplicationTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    // Built on the virtual clock declared above it, so queued work runs only when a test drains or
    // advances that clock.
    SimDesktop desktop{time};
    // The choosing test resets this pointer and then expects the item's target to be gone, so the
    // menu items must not keep it alive.
    std::shared_ptr<RecordingMenuTarget> target = std::make_shared<RecordingMenuTarget>();

    // One top-level "Tavrin" menu of five entries, indexed in this order by the tests: targeted
    // with a represented object, separator, targeted but refused by the target, untargeted, and
    // untargeted but switched off by its own flag.
    void installMenu() {
        Menu menu;
        menu.items.push_back(MenuItem{.title = "Tavrin",
                                      .submenu = std::vector<MenuItem>{
                                          MenuItem{.title = "Open",
                                                   .action = "open:",
                                                   .target = target,
                                                   .representedObject = PropertyValue("history")},
                                          MenuItem::separator(),
                                          MenuItem{.title = "Off", .action = "disabled:", .target = target},
                                          MenuItem{.title = "Copy", .action = "copy:"},
                                          MenuItem{.title = "Greyed", .action = "paste:", .isEnabled = false},
                                      }});
        desktop.application().setMainMenu(menu);
    }
};

TEST_F(SimApplicationTest, AReopenReachesTheHandlerOnTheMainExecutorWithTheWindowFlag) {
    std::vector<bool> flags;
    desktop.application().setReopenHandler([&](bool visible) {
        flags.push_back(visible);
        return true;
    });
    // The handler is only queued, so nothing is heard until the clock is drained.
    desktop.application().reopen(false);
    EXPECT_TRUE(flags.empty());
    time.runUntilIdle();
    EXPECT_EQ(flags, std::vector<bool>{false});
    // Each reopen also records the handler's answer.
    EXPECT_EQ(desktop.application().reopenAnswers(), std::vector<bool>{true});
}

TEST_F(SimApplicationTest, OpeningTheMenuAsksTargetsAndItemsWithoutATargetKeepTheirOwnState) {
    installMenu();
    // Items with a target take its answer; the others keep the isEnabled they were built with.
    const auto menu = desktop.application().openMainMenu();
    const auto& items = *menu.items.front().submenu;
    EXPECT_TRUE(items[0].isEnabled);
    EXPECT_FALSE(items[1].isEnabled); // a separator is never chosen
    EXPECT_FALSE(items[2].isEnabled);
    EXPECT_TRUE(items[3].isEnabled);
    EXPECT_FALSE(items[4].isEnabled);
    // Only "Open" and "Off" have a target, so there are two validations.
    EXPECT_EQ(target->validations, 2);
}

TEST_F(SimApplicationTest, ChoosingAnItemPerformsItOnItsTargetOrTheFirstResponderAndNeverWhenDisabled) {
    installMenu();
    EXPECT_TRUE(desktop.application().chooseMainMenuItem({"Tavrin", "Open"}));
    EXPECT_EQ(target->performed, std::vector<std::string>{"open: history"});
    EXPECT_TRUE(desktop.application().chooseMainMenuItem({"Tavrin", "Copy"}));
    // An untargeted item's action goes to the first responder and is logged as
    // "firstResponder.copy:".
    EXPECT_EQ(desktop.callLog().count("firstResponder.copy:"), 1u);

    // A target's refusal, an item's own false flag, an unknown title and an unknown top-level menu
    // each return false and perform nothing.
    EXPECT_FALSE(desktop.application().chooseMainMenuItem({"Tavrin", "Off"}));
    EXPECT_FALSE(desktop.application().chooseMainMenuItem({"Tavrin", "Greyed"}));
    EXPECT_FALSE(desktop.application().chooseMainMenuItem({"Tavrin", "Missing"}));
    EXPECT_FALSE(desktop.application().chooseMainMenuItem({"Other"}));
    EXPECT_EQ(target->performed.size(), 1u);

    // A target that is gone leaves the item to the first responder, as a weak target does.
    target.reset();
    EXPECT_TRUE(desktop.application().chooseMainMenuItem({"Tavrin", "Open"}));
    EXPECT_EQ(desktop.callLog().count("firstResponder.open:"), 1u);
}

TEST(SimSoftwareUpdater, ItCannotCheckBeforeItStartsAndObserversHearTheCurrentValueThenEachChange) {
    concurrency::VirtualTime time;
    SimDesktop desktop(time);
    auto& updater = desktop.softwareUpdater();
    std::vector<bool> heard;
    // The current value, false before start, is reported at once.
    auto observation = updater.observeCanCheckForUpdates([&](bool value) { heard.push_back(value); });
    EXPECT_EQ(heard, std::vector<bool>{false});
    updater.start();
    updater.start();
    EXPECT_EQ(updater.startCalls(), 2);
    // Trace: the first report is false, start makes it true and the second start changes nothing,
    // false reports once, the repeated false is dropped, and true reports again.
    updater.setCanCheckForUpdates(false);
    updater.setCanCheckForUpdates(false);
    updater.setCanCheckForUpdates(true);
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false, true}));
    // Resetting the handle ends reports, so the last change is not heard.
    observation.reset();
    updater.setCanCheckForUpdates(false);
    EXPECT_EQ(heard.size(), 4u);
    updater.checkForUpdates();
    updater.checkForUpdatesInBackground();
    EXPECT_EQ(desktop.callLog().count("updater.userCheck"), 1u);
    EXPECT_EQ(desktop.callLog().count("updater.backgroundCheck"), 1u);
}

} // namespace
} // namespace orvane::platform::sim
