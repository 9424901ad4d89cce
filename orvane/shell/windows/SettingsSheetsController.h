#pragma once

#include "concurrency/Subscription.h"
#include "orvane/shell/windows/SettingsSheetContents.h"
#include "platform/ApplicationWindows.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class SettingsSheetPresenter;
class TavrinSettingsViewState;

// Presents the settings view's support and report sheets from its state, as the Account page asks for them: the
// support sheet while `showSupportContactSheet` is set, the report sheet for the report `preparedTechnicalReport`
// holds. When a sheet goes, by its own close or another sheet replacing it, the state is cleared again. Sheets attach
// to the window `settingsWindow` names at the moment they open. Main thread.
class SettingsSheetsController {
public:
    SettingsSheetsController(TavrinSettingsViewState& state, SettingsSheetSources sources,
                             std::shared_ptr<SettingsSheetPresenter> presenter,
                             std::function<std::optional<platform::WindowID>()> settingsWindow);
    ~SettingsSheetsController();
    SettingsSheetsController(const SettingsSheetsController&) = delete;
    SettingsSheetsController& operator=(const SettingsSheetsController&) = delete;

private:
    void presentSupport();
    void presentReport();

    TavrinSettingsViewState& state_;
    SettingsSheetSources sources_;
    std::shared_ptr<SettingsSheetPresenter> presenter_;
    std::function<std::optional<platform::WindowID>()> settingsWindow_;
    // Cleared on destruction, so a sheet that goes after the controller does not reach back into it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<concurrency::Subscription> observations_;
};

} // namespace orvane
