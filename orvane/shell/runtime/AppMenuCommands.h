#pragma once

#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "platform/Menu.h"

#include <functional>
#include <memory>
#include <string_view>

namespace orvane {
class LaunchedRuntime;

// The application menu's own commands: "Проверить обновления" (after the application-information items) and
// "Настройки…" (Command-comma, in place of the standard settings item). Before the run-time object exists the
// settings command is disabled and the update command uses a fresh action that nothing configures, so it is disabled
// too; afterwards both act on the runtime's. Main thread only.
class AppMenuCommands final : public platform::MenuItemTarget {
public:
    static constexpr std::string_view kApplicationMenuTitle = "Tavrin";
    static constexpr std::string_view kCheckForUpdatesTitle = "Проверить обновления";
    static constexpr std::string_view kSettingsTitle = "Настройки…";
    static constexpr std::string_view kShowSettingsAction = "showSettingsWindow:";

    // The run-time object, none before it exists.
    using RuntimeProvider = std::function<LaunchedRuntime*()>;

    explicit AppMenuCommands(RuntimeProvider runtime) : runtime_(std::move(runtime)) {}

    // A main menu holding the application menu with both commands, each sending its action to `commands`.
    static platform::Menu makeMainMenu(const std::shared_ptr<AppMenuCommands>& commands);

    bool validateMenuItem(const platform::MenuItem& item) override;
    void performAction(std::string_view action, const platform::MenuItem& item) override;

    // The runtime's update action once it exists, else the unconfigured one.
    TavrinManualUpdateAction& updateAction();

private:
    RuntimeProvider runtime_;
    TavrinManualUpdateAction unconfiguredUpdateAction_;
};

} // namespace orvane
