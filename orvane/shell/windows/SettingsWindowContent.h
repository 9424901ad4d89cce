#pragma once

#include "orvane/settings/TavrinSettingsView.h"
#include "orvane/shell/windows/WindowContentFactory.h"

#include <functional>
#include <memory>

namespace orvane {
namespace platform {
class LoginItems;
}

// A settings page another area builds, made over the settings window's view state and what the window manager handed
// to the settings content (the sign-out, the history feedback and clearing). The graph hands in every page.
using SettingsPageContentFactory =
    std::function<platform::WindowContent(TavrinSettingsViewState&, const SettingsContentInputs&)>;

// What the settings window's content is built from, besides the window manager's inputs: the services the settings
// view reads and writes, the application's login item, the microphone picker's maker and the pages of other areas.
// Everything referenced outlives the contents.
struct SettingsWindowSources {
    TavrinSettingsView::Dependencies view;
    platform::LoginItems& loginItems;
    // One picker per content.
    std::function<std::shared_ptr<SettingsMicrophonePicker>()> makeMicrophonePicker;
    SettingsPageContentFactory appearancePage = {};
    SettingsPageContentFactory historyPage = {};
    SettingsPageContentFactory accountPage = {};
};

// The settings window's content, for the content factory: the settings view over the window manager's navigation,
// with its own launch-at-login controller and microphone picker, under its view name.
platform::WindowContent makeSettingsWindowContent(const SettingsWindowSources& sources, SettingsContentInputs inputs);

} // namespace orvane
