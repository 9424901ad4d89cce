/*
 * Serves the Account page's diagnostics, help and updates rows, which read their flags from the
 * settings view state. A technical report is prepared by a task spawned in the dependency scope on
 * the main executor. That task holds `alive_` only weakly, so if it finishes after the page is
 * gone it touches nothing. The destructor cancels an unfinished preparation and brings the report
 * button back.
 */
#include "orvane/settings/TavrinSettingsAccountPage.h"

#include "orvane/settings/AccountBrowserEntryStatus.h"
#include "orvane/settings/SettingsAccountRole.h"
#include "orvane/settings/SettingsUpdateCheckRole.h"
#include "orvane/settings/TavrinSettingsViewState.h"
#include "platform/Workspace.h"

namespace orvane {

TavrinSettingsAccountPage::TavrinSettingsAccountPage(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), card_(dependencies_.card),
      alive_(std::make_shared<TavrinSettingsViewState*>(&dependencies_.card.state)) {}

TavrinSettingsAccountPage::~TavrinSettingsAccountPage() {
    // A page that never started a report has an invalid handle and skips this.
    if (preparation_.isValid() && !preparation_.isDone()) {
        preparation_.cancel();
        // Nobody will finish it: the report button comes back.
        dependencies_.card.state.isPreparingTechnicalReport = false;
    }
}

std::string TavrinSettingsAccountPage::supportPageURL(std::string_view websiteURL) {
    // Every trailing slash is stripped, not just one, before the path is appended.
    while (websiteURL.ends_with('/'))
        websiteURL.remove_suffix(1);
    return std::string(websiteURL) + std::string(kSupportPagePath);
}

std::optional<std::string> TavrinSettingsAccountPage::browserEntryMessage() const {
    return *dependencies_.card.browserEntry.message();
}

// ---- Diagnostics.

SettingsPageRow TavrinSettingsAccountPage::reportRow() const {
    // The last failure text, if any, is the row's secondary line; `nullopt` shows none.
    return {{std::string(kReportLabel), *dependencies_.card.state.technicalReportError}, false};
}

bool TavrinSettingsAccountPage::isPreparingReport() const {
    return *dependencies_.card.state.isPreparingTechnicalReport;
}

void TavrinSettingsAccountPage::startTechnicalReport() {
    TavrinSettingsViewState& state = dependencies_.card.state;
    // The flag is the only guard against two preparations at once.
    if (*state.isPreparingTechnicalReport)
        return;
    // Setting the flag and clearing the old error before spawning hides the button at once, and no
    // stale failure shows during the new attempt.
    state.isPreparingTechnicalReport = true;
    state.technicalReportError = std::nullopt;
    // The handle is kept so that the destructor can cancel the task.
    preparation_ =
        dependencies_.scope.spawn(dependencies_.card.main, prepare(alive_, dependencies_.prepareTechnicalReport));
}

concurrency::Task<void> TavrinSettingsAccountPage::prepare(std::weak_ptr<TavrinSettingsViewState*> page,
                                                           PrepareTechnicalReport prepareTechnicalReport) {
    // The weak pointer and the function are taken by value because the coroutine outlives this
    // call.
    std::optional<PreparedDictationTechnicalReport> report = co_await prepareTechnicalReport();
    const auto alive = page.lock();
    // With the page gone there is nothing to update; the destructor has already reset the flag.
    if (!alive)
        co_return;
    TavrinSettingsViewState& state = **alive;
    state.isPreparingTechnicalReport = false;
    // An empty result counts as failure and shows the fixed failure message.
    if (!report) {
        state.technicalReportError = std::string(kReportFailedMessage);
        co_return;
    }
    // The settings view presents the report sheet while it holds one.
    state.preparedTechnicalReport = std::move(report);
}

// ---- Help.

SettingsPageRow TavrinSettingsAccountPage::questionsRow() const {
    return {{std::string(kQuestionsLabel), std::nullopt}, false};
}

SettingsPageRow TavrinSettingsAccountPage::supportRow() const {
    return {{std::string(kSupportLabel), std::nullopt}, false};
}

void TavrinSettingsAccountPage::openSupportPage() {
    // The result of `openURL` is discarded, so a failed open shows nothing.
    static_cast<void>(dependencies_.workspace.openURL(dependencies_.supportPageURL));
}

void TavrinSettingsAccountPage::writeToSupport() {
    dependencies_.card.state.showSupportContactSheet = true;
}

std::optional<std::string> TavrinSettingsAccountPage::supportContactIdentifier() const {
    return dependencies_.card.account.supportIdentifier();
}

// ---- Updates.

SettingsPageRow TavrinSettingsAccountPage::versionRow() const {
    return {{std::string(kVersionLabelPrefix) + dependencies_.card.state.versionPresentation().shortVersion,
             std::string(kVersionDescription)},
            false};
}

bool TavrinSettingsAccountPage::checkForUpdatesEnabled() const {
    return *dependencies_.updates.canCheckForUpdates();
}

void TavrinSettingsAccountPage::requestUpdateCheck() {
    // The flag is checked again so that a stale press does not start a check the role currently
    // disallows.
    if (*dependencies_.updates.canCheckForUpdates())
        dependencies_.updates.checkForUpdates();
}

} // namespace orvane
