/*
 * Builds the settings window's content. The window manager's inputs are moved into one shared,
 * const block. The settings view is made over the sources' services, a new launch-at-login
 * service, a new microphone picker, and page factories bound to that block. The result is returned
 * under kSettingsViewName.
 */
#include "orvane/shell/windows/SettingsWindowContent.h"

#include "orvane/settings/TavrinSettingsNavigation.h"
#include "orvane/shell/runtime/SystemLaunchAtLoginService.h"

#include <memory>
#include <string>

namespace orvane {

namespace {

// An empty factory stays empty, so the view gets no page for it. Otherwise the closure keeps the
// shared inputs alive and passes them, with the view state, each time the page is built.
TavrinSettingsView::PageFactory boundPage(const SettingsPageContentFactory& factory,
                                          const std::shared_ptr<const SettingsContentInputs>& inputs) {
    if (!factory)
        return {};
    return [factory, inputs](TavrinSettingsViewState& state) { return factory(state, *inputs); };
}

} // namespace

platform::WindowContent makeSettingsWindowContent(const SettingsWindowSources& sources, SettingsContentInputs inputs) {
    // Shared, so the view and every bound page closure read the same inputs, which live as long as
    // their last holder.
    auto shared = std::make_shared<const SettingsContentInputs>(std::move(inputs));
    auto view = std::make_shared<TavrinSettingsView>(
        sources.view,
        TavrinSettingsView::Inputs{
            // The window manager always hands its navigation; a content made without one starts on its own.
            .navigation = shared->navigation ? shared->navigation : std::make_shared<TavrinSettingsNavigation>(),
            .loginItems = std::make_unique<SystemLaunchAtLoginService>(sources.loginItems),
            .microphonePicker = sources.makeMicrophonePicker(),
            .onMissingCorePermissions = shared->onMissingCorePermissions,
            .pages = {.appearance = boundPage(sources.appearancePage, shared),
                      .history = boundPage(sources.historyPage, shared),
                      .account = boundPage(sources.accountPage, shared)},
        });
    return platform::WindowContent{.viewName = std::string(kSettingsViewName), .viewModel = std::move(view)};
}

} // namespace orvane
