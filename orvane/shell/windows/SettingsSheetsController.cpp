/*
 * Watches two values of the settings view state and, when one is set, opens the matching sheet
 * through the presenter on the window that settingsWindow_ returns at that moment. Each sheet's
 * dismissal callback clears its value again. A missing window, or report content that cannot be
 * made, clears it at once. The shared alive_ flag is set false in the destructor and guards the
 * dismissal callbacks, which the presenter may run after the controller is gone. The subscriptions
 * in observations_ last exactly as long as the controller.
 */
#include "orvane/shell/windows/SettingsSheetsController.h"

#include "orvane/settings/TavrinSettingsViewState.h"
#include "orvane/shell/windows/SettingsSheetPresenter.h"

namespace orvane {

SettingsSheetsController::SettingsSheetsController(TavrinSettingsViewState& state, SettingsSheetSources sources,
                                                   std::shared_ptr<SettingsSheetPresenter> presenter,
                                                   std::function<std::optional<platform::WindowID>()> settingsWindow)
    : state_(state), sources_(std::move(sources)), presenter_(std::move(presenter)),
      settingsWindow_(std::move(settingsWindow)) {
    // Only a change to true opens the sheet; a change to false, such as the one a dismissal
    // writes, does nothing here.
    observations_.push_back(state_.showSupportContactSheet.onDidChange([this](bool shown) {
        if (shown)
            presentSupport();
    }));
    observations_.push_back(state_.preparedTechnicalReport.onDidChange(
        [this](const std::optional<PreparedDictationTechnicalReport>& report) {
            if (report)
                presentReport();
        }));
}

SettingsSheetsController::~SettingsSheetsController() {
    *alive_ = false;
}

void SettingsSheetsController::presentSupport() {
    // An empty settingsWindow_ function is treated the same as a callback that finds no window.
    const auto parent = settingsWindow_ ? settingsWindow_() : std::nullopt;
    if (!parent) {
        // Resetting the value keeps the state from claiming a support sheet that is not on screen.
        state_.showSupportContactSheet = false;
        return;
    }
    // Two conditions pick the spec with the identifier: the source exists, and it yields a value
    // right now.
    const bool withIdentifier = sources_.supportIdentifier && sources_.supportIdentifier().has_value();
    presenter_->present(*parent, supportContactSheetSpec(withIdentifier),
                        makeSupportContactSheetContent(sources_, presenter_->dismissAction()), [this, alive = alive_] {
                            if (*alive)
                                state_.showSupportContactSheet = false;
                        });
}

void SettingsSheetsController::presentReport() {
    const auto parent = settingsWindow_ ? settingsWindow_() : std::nullopt;
    // The report is dereferenced without a check, which relies on the observer having seen a value
    // before calling. Content is only attempted when a parent window exists.
    auto content = parent ? makeTechnicalReportSheetContent(sources_, **state_.preparedTechnicalReport,
                                                            presenter_->dismissAction())
                          : std::nullopt;
    // Without a window to attach to, or with nothing that could send the report, the request is dropped.
    if (!content) {
        // This is the same call the dismissal callback makes, so a dropped request leaves the
        // state as if the sheet had closed.
        state_.setTechnicalReportSheetPresented(false);
        return;
    }
    // The content is moved into the presenter, which owns it from here on.
    presenter_->present(*parent, technicalReportSheetSpec(), std::move(*content), [this, alive = alive_] {
        if (*alive)
            state_.setTechnicalReportSheetPresented(false);
    });
}

} // namespace orvane
