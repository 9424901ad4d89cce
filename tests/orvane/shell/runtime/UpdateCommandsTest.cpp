// The update commands: the one update action, its configuration at launch (with the simulated updater, without a feed,
// with a feed but no update framework) and the application menu's two commands.
#include "orvane/shell/runtime/DictationMenuBarApp.h"
#include "orvane/shell/runtime/LaunchUpdateActivation.h"
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "platform/KeyboardEvents.h"
#include "tests/orvane/shell/runtime/LaunchTestWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Shared fixture: one virtual clock, one simulated desktop and one action that no test configures
// unless it calls activate or configure.
class UpdateCommandsTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    // Built from time, which is declared first, so the clock already exists when the desktop is
    // constructed.
    platform::sim::SimDesktop desktop{time};
    TavrinManualUpdateAction action;

    // Wires an activation to the desktop's process, alerts and log with the updater given. nullptr
    // models a platform that has no updater.
    LaunchUpdateActivation activation(platform::SoftwareUpdater* updater) {
        return LaunchUpdateActivation({.process = desktop.process(),
                                       .updater = updater,
                                       .alerts = desktop.alerts(),
                                       .logger = platform::Logger(desktop.log(), "com.varnel.dictation", "app")});
    }
    // Writes the feed address into the process's Info values, where the activation looks for it.
    void bakeFeed(std::string value) {
        desktop.process().setInfoValue("SUFeedURL", platform::PropertyValue(std::move(value)));
    }
};

// A default action reports that it cannot check. checkForUpdates does nothing, not even an alert,
// and menu validation of its own action returns false.
TEST_F(UpdateCommandsTest, AnUnconfiguredActionCannotCheckAndDoesNothing) {
    EXPECT_FALSE(action.canCheckForUpdates.get());
    action.checkForUpdates();
    platform::MenuItem item;
    item.action = TavrinManualUpdateAction::kAction;
    EXPECT_FALSE(action.validateMenuItem(item));
    EXPECT_TRUE(desktop.alerts().shown().empty());
}

// The empty text is never written, so the first pass has no feed key and the second a
// whitespace-only one. Both take the manual path: the action is enabled, the updater never starts,
// and every check shows one warning alert.
TEST_F(UpdateCommandsTest, WithoutAFeedEveryCheckShowsTheManualUpdateAlert) {
    for (const char* feed : {"", "   \n\t"}) {
        SCOPED_TRACE(feed);
        if (*feed)
            bakeFeed(feed);
        // A new action each pass, so the first pass's configuration does not carry into the
        // second.
        TavrinManualUpdateAction manual;
        auto launch = activation(&desktop.softwareUpdater());
        launch.activate(manual);
        EXPECT_TRUE(manual.canCheckForUpdates.get());
        EXPECT_FALSE(launch.didInitializeUpdater());
        EXPECT_EQ(desktop.softwareUpdater().startCalls(), 0);
        // Alerts accumulate on the shared desktop across passes, so the count is taken relative to
        // before.
        const auto before = desktop.alerts().shown().size();
        manual.checkForUpdates();
        manual.checkForUpdates();
        ASSERT_EQ(desktop.alerts().shown().size(), before + 2);
        const auto& alert = desktop.alerts().shown().back();
        EXPECT_EQ(alert.style, platform::AlertStyle::warning);
        EXPECT_EQ(alert.messageText, "Обновления устанавливаются вручную");
        EXPECT_EQ(alert.informativeText,
                  "В этой сборке проверка обновлений не настроена. Новую версию приложения нужно установить вручную.");
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"Понятно"});
    }
    // The whitespace feed from the last pass is still set and still counts as not configured.
    EXPECT_FALSE(isUpdateFeedConfigured(desktop.process()));
}

// A new desktop per pass, on the same clock, so the updater's counters start at zero. Activating
// twice starts the updater once. A background check runs only when automatic checking is on, and a
// user check goes to the updater with no alert.
TEST_F(UpdateCommandsTest, WithAFeedTheUpdaterStartsOnceAndChecksInTheBackgroundOnlyWhenItChecksAutomatically) {
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        platform::sim::SimDesktop fresh(time);
        fresh.process().setInfoValue("SUFeedURL", platform::PropertyValue("https://updates.example/feed.xml"));
        fresh.softwareUpdater().setAutomaticallyChecksForUpdates(automatic);
        LaunchUpdateActivation launch({.process = fresh.process(),
                                       .updater = &fresh.softwareUpdater(),
                                       .alerts = fresh.alerts(),
                                       .logger = platform::Logger(fresh.log(), "com.varnel.dictation", "app")});
        TavrinManualUpdateAction bound;
        launch.activate(bound);
        launch.activate(bound);
        EXPECT_TRUE(launch.didInitializeUpdater());
        EXPECT_EQ(fresh.softwareUpdater().startCalls(), 1);
        EXPECT_EQ(fresh.softwareUpdater().backgroundChecks(), automatic ? 1 : 0);
        EXPECT_TRUE(bound.canCheckForUpdates.get());
        bound.checkForUpdates();
        EXPECT_EQ(fresh.softwareUpdater().userChecks(), 1);
        EXPECT_TRUE(fresh.alerts().shown().empty());
    }
}

// canCheckForUpdates follows the updater's own flag as it changes. A check requested while it is
// false is dropped rather than queued.
TEST_F(UpdateCommandsTest, TheActionFollowsTheUpdatersAvailabilityWhileACheckRuns) {
    bakeFeed("https://updates.example/feed.xml");
    auto launch = activation(&desktop.softwareUpdater());
    launch.activate(action);
    desktop.softwareUpdater().setCanCheckForUpdates(false); // a check is running
    EXPECT_FALSE(action.canCheckForUpdates.get());
    action.checkForUpdates();
    EXPECT_EQ(desktop.softwareUpdater().userChecks(), 0);
    desktop.softwareUpdater().setCanCheckForUpdates(true);
    EXPECT_TRUE(action.canCheckForUpdates.get());
    action.checkForUpdates();
    EXPECT_EQ(desktop.softwareUpdater().userChecks(), 1);
}

// configure takes a source that reports availability and a function that performs the check. A
// second call disconnects the first source, adopts the second's initial value and replaces the
// performer.
TEST_F(UpdateCommandsTest, ASecondConfigurationReplacesThePerformerAndTheSubscription) {
    concurrency::Signal<bool> first;
    concurrency::Signal<bool> second;
    // The source calls the observer at once with its initial value and then connects. That is why
    // availability is already known when configure returns.
    auto sourceOf = [](concurrency::Signal<bool>& signal, bool initial) {
        return [&signal, initial](std::function<void(bool)> observer) {
            observer(initial);
            return signal.connect(std::move(observer));
        };
    };
    int firstChecks = 0;
    int secondChecks = 0;
    action.configure(sourceOf(first, true), [&] { ++firstChecks; });
    EXPECT_TRUE(action.canCheckForUpdates.get());
    action.configure(sourceOf(second, false), [&] { ++secondChecks; });
    EXPECT_FALSE(action.canCheckForUpdates.get());
    first.emit(true); // the old source no longer counts
    EXPECT_FALSE(action.canCheckForUpdates.get());
    EXPECT_EQ(first.connectionCount(), 0u);
    second.emit(true);
    action.checkForUpdates();
    EXPECT_EQ(firstChecks, 0);
    EXPECT_EQ(secondChecks, 1);
}

// With a feed but no updater, the activation logs one "update_feed_without_updater" event. It then
// behaves as if there were no feed: enabled, and each check shows the manual alert.
TEST_F(UpdateCommandsTest, AFeedOnAPlatformWithoutAnUpdaterTakesTheManualPathAndSaysWhy) {
    bakeFeed("https://updates.example/feed.xml");
    auto launch = activation(nullptr);
    launch.activate(action);
    EXPECT_EQ(desktop.log().count("update_feed_without_updater"), 1u);
    EXPECT_TRUE(action.canCheckForUpdates.get());
    action.checkForUpdates();
    ASSERT_EQ(desktop.alerts().shown().size(), 1u);
    EXPECT_EQ(desktop.alerts().shown().front().messageText, "Обновления устанавливаются вручную");
}

// Launches a copy of the app on a temporary shared folder with no bus.
class AppMenuCommandsTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory folder;
    testsupport::LaunchCopy copy{time, {.sharedFolder = folder.path(), .bus = nullptr}};

    // Returns the first item with this title from any top-level submenu. If none exists it records
    // a failure and returns a default item.
    platform::MenuItem applicationMenuItem(std::string_view title) {
        const auto menu = copy.desktop().application().openMainMenu();
        for (const auto& top : menu.items)
            if (top.submenu)
                for (const auto& item : *top.submenu)
                    if (item.title == title)
                        return item;
        ADD_FAILURE() << "no item " << title;
        return {};
    }
};

// Until the runtime exists, both commands are disabled and choosing Settings reports failure.
// Afterwards, Settings opens exactly one settings window. Check for Updates stays disabled until
// the runtime's update action is configured.
TEST_F(AppMenuCommandsTest, SettingsAndUpdateChecksAreDisabledUntilTheRuntimeExistsAndThenActOnIt) {
    auto app =
        DictationMenuBarApp::start({.bootstrap = copy.dependencies(), .discards = nullptr, .terminationCleanup = {}});
    ASSERT_NE(app, nullptr);
    const auto settings = applicationMenuItem(AppMenuCommands::kSettingsTitle);
    EXPECT_EQ(settings.keyEquivalent, ",");
    EXPECT_EQ(settings.modifierFlags, platform::modifier_flag::command);
    EXPECT_FALSE(settings.isEnabled);
    EXPECT_FALSE(applicationMenuItem(AppMenuCommands::kCheckForUpdatesTitle).isEnabled);
    const std::vector<std::string> settingsPath{std::string(AppMenuCommands::kApplicationMenuTitle),
                                                std::string(AppMenuCommands::kSettingsTitle)};
    const std::vector<std::string> updatesPath{std::string(AppMenuCommands::kApplicationMenuTitle),
                                               std::string(AppMenuCommands::kCheckForUpdatesTitle)};
    EXPECT_FALSE(copy.desktop().application().chooseMainMenuItem(settingsPath));

    copy.desktop().application().finishLaunching();
    // Lets the work queued by finishing the launch run on virtual time before the runtime is
    // asserted.
    time.advance(200ms);
    ASSERT_NE(app->bootstrap().runtime(), nullptr);
    EXPECT_TRUE(applicationMenuItem(AppMenuCommands::kSettingsTitle).isEnabled);
    EXPECT_TRUE(copy.desktop().application().chooseMainMenuItem(settingsPath));
    EXPECT_EQ(copy.runtimeRecord().settingsWindows, 1);
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 0); // the settings window, without a change of page

    // The runtime's action, once configured, drives the command.
    EXPECT_FALSE(applicationMenuItem(AppMenuCommands::kCheckForUpdatesTitle).isEnabled);
    int checks = 0;
    // configureManual installs a performer that counts checks; this alone is what enables the menu
    // command.
    copy.runtimeRecord().updateAction.configureManual([&] { ++checks; });
    EXPECT_TRUE(applicationMenuItem(AppMenuCommands::kCheckForUpdatesTitle).isEnabled);
    EXPECT_TRUE(copy.desktop().application().chooseMainMenuItem(updatesPath));
    EXPECT_EQ(checks, 1);
}

} // namespace
} // namespace orvane
