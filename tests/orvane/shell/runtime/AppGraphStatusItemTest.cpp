// The windows and the status item in the running application's graph, on the simulated desktop: what launching puts
// on screen, a reopen, and the status menu as the user opens it and chooses its entries.
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/roles/SessionLaunchRole.h"
#include "orvane/settings/TavrinOnboardingView.h"
#include "orvane/settings/TavrinSettingsNavigation.h"
#include "orvane/shell/runtime/OrvaneDelegate.h"
#include "orvane/shell/status/DictationStatusItemController.h"
#include "orvane/shell/status/MenuBarStatusItemOwner.h"
#include "orvane/shell/status/MenuBarVisibilitySetting.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "tests/orvane/shell/runtime/ShellRuntimeWorld.h"

#include "orvane/settings/TavrinOnboardingView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using testsupport::ShellRuntimeWorld;

TavrinLaunchPresentationState graphLoginItemLaunch() {
    TavrinLaunchPresentationState presentation;
    presentation.updateFromLaunchEvent(true);
    return presentation;
}

// The history shows one dictation with that transcript, as it does once a dictation was saved.
void showHistoryEntry(ShellRuntimeWorld& world, std::string transcript) {
    DictationHistoryEntry entry;
    entry.transcript = std::move(transcript);
    world.graph().historyStore().published().entries = std::vector<DictationHistoryEntry>{std::move(entry)};
}

std::vector<std::string> graphMenuTitles(const platform::Menu& menu) {
    std::vector<std::string> titles;
    for (const auto& item : menu.items)
        titles.push_back(item.isSeparator ? "—" : item.title);
    return titles;
}

TEST(AppGraphStatusItem, ConstructionDrawsNothingUntilLaunchingFinishesThenShowsTheItemWithTheMenu) {
    ShellRuntimeWorld world;
    world.build();
    // The controller exists from construction, but the item only once the visibility is activated.
    EXPECT_TRUE(world.desktop().statusBar().items().empty());
    EXPECT_FALSE(world.graph().statusItemController().hasActivated());
    world.desktop().application().finishLaunching();
    world.time().runUntilIdle();

    ASSERT_EQ(world.desktop().statusBar().items().size(), 1u);
    EXPECT_TRUE(world.graph().menuBarVisibility().isVisible.get());
    EXPECT_TRUE(world.graph().statusItemController().hasActivated());
    const auto item = world.desktop().statusBar().items().front();
    // The shell's state: this desktop has no backend configured, so a named symbol described by the headline.
    const auto& headline = world.graph().statusItemController().currentPresentation().headline;
    EXPECT_EQ(item->toolTip, headline);
    EXPECT_EQ(item->accessibilityLabel, "Tavrin: " + headline);
    ASSERT_TRUE(item->image.symbolName);
    EXPECT_NE(*item->image.symbolName, DictationStatusItemController::kIdleSymbolName);
    EXPECT_EQ(item->image.accessibilityDescription, item->accessibilityLabel);
    EXPECT_EQ(graphMenuTitles(item->menu),
              (std::vector<std::string>{"Открыть Tavrin", "Скопировать последнюю диктовку", "История диктовок…", "—",
                                        "Настройки…", "Проверить обновления", "—", "Завершить Tavrin"}));

    // As the user sees it: nothing to copy yet; the update check is available once launching bound it.
    const auto shown = world.desktop().statusBar().openMenu();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->items.at(0).isEnabled);
    EXPECT_FALSE(shown->items.at(1).isEnabled);
    EXPECT_TRUE(shown->items.at(5).isEnabled);
}

TEST(AppGraphStatusItem, AStoredChoiceToHideLeavesTheBarEmptyWhileTheApplicationHasItsDockIcon) {
    ShellRuntimeWorld world;
    ASSERT_TRUE(world.desktop().application().setActivationPolicy(platform::ActivationPolicy::regular));
    ASSERT_TRUE(world.defaults()->set("Tavrin.showInMenuBar", false));
    world.desktop().application().finishLaunching();
    world.build();
    world.time().runUntilIdle();
    EXPECT_TRUE(world.desktop().statusBar().items().empty());
    EXPECT_FALSE(world.graph().menuBarVisibility().isVisible.get());
    EXPECT_FALSE(world.graph().menuBarVisibility().errorMessage.get());

    // The settings switch brings it back, drawn in full with its menu.
    world.graph().menuBarVisibility().setVisible(true);
    ASSERT_EQ(world.desktop().statusBar().items().size(), 1u);
    EXPECT_FALSE(world.desktop().statusBar().items().front()->menu.items.empty());
}

TEST(AppGraphStatusItem, ChoosingTheMenusEntriesOpensTheWindowsCopiesAndQuits) {
    ShellRuntimeWorld world;
    world.desktop().application().finishLaunching();
    world.build(graphLoginItemLaunch()); // nothing of its own on screen
    world.time().runUntilIdle();
    ASSERT_TRUE(world.desktop().windows().windows().empty());
    auto& bar = world.desktop().statusBar();

    ASSERT_TRUE(bar.choose("Открыть Tavrin"));
    EXPECT_EQ(world.visibleWindowViews(), std::vector<std::string>{"SettingsView"});
    ASSERT_TRUE(bar.choose("История диктовок…"));
    EXPECT_EQ(world.graph().windowManager().settingsNavigation().destination.get(), TavrinSettingsDestination::history);
    EXPECT_EQ(world.desktop().windows().madeCount(), 1u); // the same window

    // Disabled while there is nothing to copy; a dictation reaches history and the menu is rebuilt on a later turn.
    EXPECT_FALSE(bar.choose("Скопировать последнюю диктовку"));
    showHistoryEntry(world, "  Привет, мир \n");
    world.time().runUntilIdle();
    ASSERT_TRUE(bar.choose("Скопировать последнюю диктовку"));
    EXPECT_EQ(world.desktop().pasteboard().contentsString(), "Привет, мир");

    ASSERT_TRUE(bar.choose("Завершить Tavrin"));
    EXPECT_EQ(world.lifecycle().reasons, std::vector<LaunchEndReason>{LaunchEndReason::userQuit});
    EXPECT_EQ(world.desktop().application().terminateRequests(), 1);
}

TEST(AppGraphStatusItem, AReopenPutsTheStatusWindowOnScreen) {
    ShellRuntimeWorld world;
    world.desktop().application().finishLaunching();
    world.build(graphLoginItemLaunch());
    world.time().runUntilIdle();
    OrvaneDelegate delegate(world.time().main(), world.desktop().application(),
                            OrvaneDelegate::Hooks{.reopen = [&world] { world.runtime().showStatusWindow(); }});
    delegate.install();
    ASSERT_TRUE(world.desktop().windows().windows().empty());

    world.desktop().application().reopen(false);
    world.time().runUntilIdle();
    EXPECT_EQ(world.visibleWindowViews(), std::vector<std::string>{"SettingsView"});
    EXPECT_EQ(world.traceCount("showWindow"), 2u); // before and after
}

TEST(AppGraphStatusItem, WithoutPermissionsTheInitialSetupAndAReopenShowOnboardingWithTheShortcutOff) {
    ShellRuntimeWorld world({.accessibilityTrusted = false});
    world.desktop().application().finishLaunching();
    world.build();
    world.time().runUntilIdle();
    EXPECT_EQ(world.visibleWindowViews(), std::vector<std::string>{"onboarding"});
    // The window shows the onboarding itself, at its first page, reading the session's permissions.
    const auto& windows = world.desktop().windows();
    ASSERT_EQ(windows.windows().size(), 1u);
    const platform::WindowContent* content = windows.content(windows.windows().front());
    ASSERT_NE(content, nullptr);
    const auto* onboarding = std::any_cast<std::shared_ptr<TavrinOnboardingView>>(&content->viewModel);
    ASSERT_NE(onboarding, nullptr);
    EXPECT_EQ((*onboarding)->currentStep(), OnboardingStep::welcome);
    EXPECT_FALSE((*onboarding)->permissionsStep().accessibilityGranted());
    EXPECT_FALSE((*onboarding)->permissionsStep().isContinueEnabled());
    EXPECT_FALSE(world.graph().launchSession().isHotkeyActivationAllowed());
    world.runtime().showStatusWindow();
    EXPECT_EQ(world.visibleWindowViews(), std::vector<std::string>{"onboarding"});
    EXPECT_EQ(world.desktop().windows().madeCount(), 1u);
}

TEST(AppGraphStatusItem, ALaunchRefreshesTheHotkeyMonitorThreeTimesInOrder) {
    ShellRuntimeWorld world;
    world.build();
    const auto refreshSources = [&world] {
        std::vector<std::string> sources;
        for (const auto& event : world.graph().traceRecorder().allEvents())
            if (event.event == "hotkey_monitor_refresh_requested")
                sources.push_back(event.details);
        return sources;
    };
    // Inside construction only the runtime's own.
    EXPECT_EQ(refreshSources(), std::vector<std::string>{"source=app_runtime_init"});
    world.time().runUntilIdle();
    // Then, on later turns, the session's own, the status item controller's and the runtime's second; launching has
    // not finished, so none registers the shortcut.
    EXPECT_EQ(refreshSources(),
              (std::vector<std::string>{"source=app_runtime_init", "source=coordinator_init_async",
                                        "source=status_item_controller_init", "source=app_runtime_init_async"}));
    EXPECT_EQ(world.sessionTraceCount("hotkey_monitor_started"), 0u);
}

TEST(AppGraphStatusItem, TheItemIsDrawnImageOnlyAndARefreshWithNothingNewDrawsNothing) {
    ShellRuntimeWorld world;
    world.desktop().application().finishLaunching();
    world.build(graphLoginItemLaunch());
    world.time().runUntilIdle();
    const auto& log = world.desktop().callLog();
    EXPECT_EQ(log.count("statusBar.makeSquareItem"), 1u);
    EXPECT_EQ(log.count("statusItem.setImagePosition", "imageOnly"), log.count("statusItem.setImagePosition"));
    EXPECT_GE(log.count("statusItem.setImagePosition"), 1u);
    const auto drawn = log.count("statusItem.setImage") + log.count("statusItem.setMenu");
    world.graph().statusItemController().refresh();
    world.graph().statusItemController().refresh();
    EXPECT_EQ(log.count("statusItem.setImage") + log.count("statusItem.setMenu"), drawn);

    // A transcript to copy changes the menu: the item is drawn once more.
    showHistoryEntry(world, "Привет");
    world.time().runUntilIdle();
    EXPECT_EQ(log.count("statusItem.setMenu") + log.count("statusItem.setImage"), drawn + 2);
}

TEST(AppGraphStatusItem, TheFirstSynchronisationIsRequestedWhenTheControllerIsBuilt) {
    ShellRuntimeWorld world;
    world.build();
    EXPECT_EQ(world.graph().statusItemController().authSynchronizationCoordinator().counters().requests, 1u);
    world.time().runUntilIdle();
    EXPECT_GE(world.graph().statusItemController().authSynchronizationCoordinator().counters().completed, 1u);
    EXPECT_EQ(world.logged("auth_authority_sync_started_milestone"), 1u);
}

TEST(AppGraphStatusItem, WithoutASignedInAccountTheDestructiveCommandsAskNothingAndSendNothing) {
    ShellRuntimeWorld world;
    world.desktop().application().finishLaunching();
    world.build(graphLoginItemLaunch());
    world.time().runUntilIdle();
    auto& controller = world.graph().statusItemController();
    // No account is signed in on this desktop: nothing can be shown to own the history, and no endpoint names one.
    controller.performAction(DictationStatusItemController::kClearLocalHistory, {});
    controller.performAction(DictationStatusItemController::kDeleteCloudData, {});
    world.time().runUntilIdle();
    std::vector<std::string> messages;
    for (const auto& alert : world.desktop().alerts().shown())
        messages.push_back(alert.messageText);
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Не удалось проверить текущий аккаунт", "Не удалось удалить облачные данные"}));
    for (const auto& sent : world.desktop().httpNetwork().requests())
        EXPECT_EQ(sent.request.url.find("/v1/me/data"), std::string::npos) << sent.request.url;
}

} // namespace
