// The settings window's content in the running application's graph: the status menu's "Настройки…" opens a window
// whose content is the settings view over the window manager's navigation, the session and the stored settings; and
// the content factory hands the window manager's inputs to the pages of other areas.
#include "orvane/shell/windows/SettingsWindowContent.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/settings/MicrophonePickerModel.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/settings/SettingsSessionStandIn.h"
#include "tests/orvane/shell/runtime/ShellRuntimeWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::ShellRuntimeWorld;

std::shared_ptr<TavrinSettingsView> settingsContentOf(const platform::WindowContent* content) {
    if (!content)
        return nullptr;
    const auto* view = std::any_cast<std::shared_ptr<TavrinSettingsView>>(&content->viewModel);
    return view ? *view : nullptr;
}

TEST(SettingsWindowContent, TheStatusMenusSettingsEntryOpensTheSettingsViewOverTheGraph) {
    ShellRuntimeWorld world;
    const platform::AudioObjectId microphone =
        world.desktop().audioHardware().plugIn({.uid = "usb-1", .name = "Студийный микрофон"});
    world.desktop().audioHardware().setDefaultInput(microphone);
    ASSERT_TRUE(world.defaults()->set("Orvane.textProcessingMode", "light"));
    world.desktop().application().finishLaunching();
    TavrinLaunchPresentationState loginItemLaunch;
    loginItemLaunch.updateFromLaunchEvent(true); // nothing of its own on screen
    world.build(loginItemLaunch);
    world.time().runUntilIdle();

    ASSERT_TRUE(world.desktop().statusBar().choose("Настройки…"));
    world.time().runUntilIdle();
    ASSERT_EQ(world.visibleWindowViews(), std::vector<std::string>{std::string(kSettingsViewName)});
    const auto& windows = world.desktop().windows();
    const auto view = settingsContentOf(windows.content(windows.windows().front()));
    ASSERT_NE(view, nullptr);

    // The stored settings and the session's choices, as the pages read them.
    EXPECT_EQ(view->destination(), TavrinSettingsDestination::general);
    EXPECT_EQ(*view->state().textProcessingMode(), TextProcessingMode::light);
    EXPECT_EQ(view->generalPage().hotkeyPillPreset(),
              *world.graph().sessionCoordinator().published().selectedHotkeyPreset);
    EXPECT_EQ(view->generalPage().microphonePillTitle(), "Студийный микрофон");
    // The view's own controller over the application's login item, as the desktop reports it.
    EXPECT_EQ(*view->launchAtLogin().status, LaunchAtLoginStatus::notRegistered);
    // The pages other areas build are there, each under its own view.
    for (const auto destination : {TavrinSettingsDestination::appearance, TavrinSettingsDestination::history,
                                   TavrinSettingsDestination::account}) {
        const platform::WindowContent* page = view->slotPage(destination);
        ASSERT_NE(page, nullptr);
        EXPECT_NE(page->viewName, "");
    }

    // The sidebar moves the window manager's own navigation, so the menu's history entry and the view agree.
    TavrinSettingsSidebar(view->sidebarSelection()).click(1);
    EXPECT_EQ(world.graph().windowManager().settingsNavigation().destination.get(), TavrinSettingsDestination::text);
    ASSERT_TRUE(world.desktop().statusBar().choose("История диктовок…"));
    EXPECT_EQ(view->destination(), TavrinSettingsDestination::history);
    EXPECT_EQ(world.desktop().windows().madeCount(), 1u);
}

TEST(SettingsWindowContent, PagesOfOtherAreasAreMadeWithTheWindowManagersInputs) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    platform::NotificationCenter notifications;
    SettingsSessionStandIn session;
    session.published_.microphonePermissionStatus = MicrophonePermissionStatus::denied;
    int signOuts = 0;
    int onboardings = 0;
    const SettingsWindowSources sources{
        .view = {.session = session,
                 .defaults = defaults,
                 .notifications = notifications,
                 .main = time.main(),
                 .application = desktop.application(),
                 .process = desktop.process(),
                 .keyboard = desktop.keyboard(),
                 .asr = platform::Logger(desktop.log(), "com.varnel.dictation", "asr"),
                 .log = platform::Logger(desktop.log(), "com.varnel.dictation", "settings")},
        .loginItems = desktop.loginItems(),
        .makeMicrophonePicker = [&]() -> std::shared_ptr<SettingsMicrophonePicker> {
            return std::make_shared<MicrophonePickerModel>(MicrophonePickerModel::Dependencies{
                .hardware = desktop.audioHardware(),
                .defaults = defaults,
                .notifications = notifications,
                .main = time.main(),
                .logger = platform::Logger(desktop.log(), "com.varnel.dictation", "settings")});
        },
        .accountPage =
            [](TavrinSettingsViewState&, const SettingsContentInputs& inputs) {
                return platform::WindowContent{.viewName = "accountPage",
                                               .viewModel = std::make_shared<std::function<void()>>(inputs.onSignOut)};
            },
    };
    auto navigation = std::make_shared<TavrinSettingsNavigation>(TavrinSettingsDestination::history);
    const auto content = makeSettingsWindowContent(sources, {.navigation = navigation,
                                                             .onSignOut = [&] { ++signOuts; },
                                                             .onMissingCorePermissions = [&] { ++onboardings; }});
    EXPECT_EQ(content.viewName, kSettingsViewName);
    const auto view = settingsContentOf(&content);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->destination(), TavrinSettingsDestination::history);

    const platform::WindowContent* account = view->slotPage(TavrinSettingsDestination::account);
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(account->viewName, "accountPage");
    (**std::any_cast<std::shared_ptr<std::function<void()>>>(&account->viewModel))();
    EXPECT_EQ(signOuts, 1);
    // The gate calls the window manager's hand-off when permissions are missing.
    TavrinSettingsSidebar(view->sidebarSelection()).click(0);
    EXPECT_EQ(onboardings, 1);
    EXPECT_EQ(navigation->destination.get(), TavrinSettingsDestination::history);
    // Without a default input the least picker has no device.
    EXPECT_EQ(view->generalPage().microphonePillTitle(), SettingsMicrophonePicker::kUnavailableTitle);
    EXPECT_FALSE(view->generalPage().microphoneRow().active);
}

} // namespace
} // namespace orvane
