/*
 * Hosts the Account page together with its sign-out alert, which is driven by the settings view's
 * `confirmAccountSignOut` flag. Both alert buttons clear the flag, and confirming then delegates
 * to the card, which signs out only if its row still allows it. `observe` merges the card's,
 * browser entry's, update role's, view state's and sheet's changes into one callback behind a
 * single subscription.
 */
#include "orvane/settings/TavrinSettingsAccountHost.h"

#include "orvane/settings/AccountBrowserEntryStatus.h"
#include "orvane/settings/SettingsUpdateCheckRole.h"
#include "orvane/settings/TavrinSettingsViewState.h"

#include <memory>
#include <vector>

namespace orvane {

TavrinSettingsAccountHost::TavrinSettingsAccountHost(TavrinSettingsAccountPage::Dependencies page,
                                                     AccountEmailSheetSlot& emailSheet)
    : page_(std::move(page)), emailSheet_(emailSheet) {}

bool TavrinSettingsAccountHost::isSignOutAlertPresented() const {
    return *page_.card().state().confirmAccountSignOut;
}

void TavrinSettingsAccountHost::cancelSignOut() {
    page_.card().state().confirmAccountSignOut = false;
}

void TavrinSettingsAccountHost::confirmSignOut() {
    // The flag is cleared first, so the alert closes even when the card refuses to sign out.
    page_.card().state().confirmAccountSignOut = false;
    page_.card().confirmSignOut();
}

concurrency::Subscription TavrinSettingsAccountHost::observe(std::function<void()> changed) const {
    auto callback = std::make_shared<std::function<void()>>(std::move(changed));
    // The returned subscription owns every inner one through this shared vector; releasing it
    // clears them all.
    auto subscriptions = std::make_shared<std::vector<concurrency::Subscription>>();
    // A single value-ignoring adapter serves every published value below.
    const auto notify = [callback](const auto&) { (*callback)(); };
    subscriptions->push_back(page_.card().observe([callback] { (*callback)(); }));
    subscriptions->push_back(page_.browserEntry().message().onDidChange(notify));
    subscriptions->push_back(page_.updates().canCheckForUpdates().onDidChange(notify));
    const TavrinSettingsViewState& state = page_.card().state();
    subscriptions->push_back(state.isPreparingTechnicalReport.onDidChange(notify));
    subscriptions->push_back(state.technicalReportError.onDidChange(notify));
    subscriptions->push_back(state.confirmAccountSignOut.onDidChange(notify));
    subscriptions->push_back(emailSheet_.onChange([callback] { (*callback)(); }));
    return concurrency::Subscription([subscriptions] { subscriptions->clear(); });
}

} // namespace orvane
