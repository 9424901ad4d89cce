/*
 * Builds the main menu's application submenu and routes its two commands, validating and
 * performing each against whatever the runtime provider returns at that moment. Until a runtime
 * exists, settings is disabled and the update item is served by the class's own unconfigured
 * action.
 */
#include "orvane/shell/runtime/AppMenuCommands.h"

#include "orvane/shell/runtime/OrvaneBootstrap.h"
#include "platform/KeyboardEvents.h"

namespace orvane {

// Both items send to the same shared commands object, with a separator between them; settings gets
// Command-comma from the "," key with the command modifier.
platform::Menu AppMenuCommands::makeMainMenu(const std::shared_ptr<AppMenuCommands>& commands) {
    platform::MenuItem checkForUpdates;
    checkForUpdates.title = kCheckForUpdatesTitle;
    checkForUpdates.action = TavrinManualUpdateAction::kAction;
    checkForUpdates.target = commands;

    platform::MenuItem settings;
    settings.title = kSettingsTitle;
    settings.keyEquivalent = ",";
    settings.modifierFlags = platform::modifier_flag::command;
    settings.action = kShowSettingsAction;
    settings.target = commands;

    platform::MenuItem application;
    application.title = kApplicationMenuTitle;
    application.submenuTitle = kApplicationMenuTitle;
    application.submenu = std::vector<platform::MenuItem>{std::move(checkForUpdates), platform::MenuItem::separator(),
                                                          std::move(settings)};
    return platform::Menu{.title = {}, .items = {std::move(application)}};
}

// Resolved on every call, so the update item switches to the runtime's action as soon as the
// provider returns one.
TavrinManualUpdateAction& AppMenuCommands::updateAction() {
    if (LaunchedRuntime* runtime = runtime_())
        return runtime->manualUpdateAction();
    return unconfiguredUpdateAction_;
}

bool AppMenuCommands::validateMenuItem(const platform::MenuItem& item) {
    if (item.action == kShowSettingsAction)
        return runtime_() != nullptr;
    if (item.action == TavrinManualUpdateAction::kAction)
        return updateAction().validateMenuItem(item);
    // Any other action is disabled.
    return false;
}

void AppMenuCommands::performAction(std::string_view action, const platform::MenuItem& item) {
    if (action == kShowSettingsAction) {
        if (LaunchedRuntime* runtime = runtime_())
            runtime->showSettingsWindow();
        return;
    }
    if (action == TavrinManualUpdateAction::kAction)
        updateAction().performAction(action, item);
}

} // namespace orvane
