#include "orvane/settings/TavrinSettingsAccountCard.h"

#include "concurrency/Executor.h"
#include "orvane/session/roles/SessionSettingsRole.h"
#include "orvane/settings/AccountBrowserEntryStatus.h"
#include "orvane/settings/SettingsAccountRole.h"
#include "orvane/settings/TavrinSettingsViewState.h"

#include <memory>
#include <vector>

namespace orvane {

AccountCardRow TavrinSettingsAccountCard::row() const {
    const SettingsAccountRole& account = dependencies_.account;
    const SupabaseAuthState& state = *account.state();
    const bool entryBusy = *dependencies_.browserEntry.isActive();
    AccountCardRow row;
    // The e-mail row follows the published state alone; the retired flag is not consulted for it.
    if (state.phase == SupabaseAuthState::Phase::signedIn && state.email) {
        row.kind = AccountCardRow::Kind::email;
        row.email = *state.email;
        row.showsEmailActions = account.hasVerifiedEmailIdentity() && account.isNotAcceptanceBuild();
        row.switchAccountEnabled = row.showsEmailActions && !entryBusy;
        row.signOutEnabled = row.showsEmailActions && !entryBusy && sessionIsIdle();
        return row;
    }
    if (account.hasAuthenticatedSession() && account.hasAnonymousSession() && !account.sessionIsRetired()) {
        row.kind = AccountCardRow::Kind::anonymous;
        row.showsSignInButton = account.allowsEmailCodeSignIn() && account.isNotAcceptanceBuild();
        row.signInEnabled = row.showsSignInButton && !entryBusy;
    }
    return row;
}

bool TavrinSettingsAccountCard::emailRowFitsWide(double innerWidth, double labelIdealWidth,
                                                 std::optional<double> actionsIdealWidth) {
    double ideal = labelIdealWidth + kWideSpacing + kMinimumSpacer;
    if (actionsIdealWidth)
        ideal += kWideSpacing + *actionsIdealWidth;
    return ideal <= innerWidth;
}

void TavrinSettingsAccountCard::signIn() {
    if (row().signInEnabled)
        presentAccountEmailSheet(false);
}

void TavrinSettingsAccountCard::switchAccount() {
    if (row().switchAccountEnabled)
        presentAccountEmailSheet(true);
}

void TavrinSettingsAccountCard::presentAccountEmailSheet(bool switchingNamedAccount) {
    TavrinSettingsViewState& state = dependencies_.state;
    state.switchingNamedAccount = switchingNamedAccount;
    state.changingAccountEmail = false;
    // A failed send or a failed verification leaves the sheet only "Закрыть"; without a fresh flow e-mail sign-in would
    // stay dead until the next launch. A pending or running flow is kept, so its code can still be entered.
    const AccountEmailOTPState::Phase phase = dependencies_.account.accountEmailOTPState()->phase;
    if (phase == AccountEmailOTPState::Phase::verified || phase == AccountEmailOTPState::Phase::failed)
        dependencies_.account.resetAccountEmailOTP();
    state.showAccountEmailSheet = true;
}

void TavrinSettingsAccountCard::requestSignOut() {
    if (row().signOutEnabled)
        dependencies_.state.confirmAccountSignOut = true;
}

void TavrinSettingsAccountCard::confirmSignOut() {
    // The row must still offer the sign-out: an account that went meanwhile (signed out elsewhere, or the graph's
    // service let go at its stop) has nothing to sign out, and the session is asked only while a row is there.
    if (!row().signOutEnabled)
        return;
    if (dependencies_.signOut)
        dependencies_.signOut();
}

bool TavrinSettingsAccountCard::sessionIsIdle() const {
    return dependencies_.state.session().published().state->is(DictationSessionState::Kind::idle);
}

concurrency::Subscription TavrinSettingsAccountCard::observe(std::function<void()> changed) const {
    auto callback = std::make_shared<std::function<void()>>(std::move(changed));
    std::vector<concurrency::Subscription> subscriptions;
    // The account's flags change with its published model, announced before the change: read them a turn later.
    subscriptions.push_back(dependencies_.account.onObjectWillChange(
        [&main = dependencies_.main, weak = std::weak_ptr<std::function<void()>>(callback)] {
            main.post([weak] {
                if (auto callback = weak.lock())
                    (*callback)();
            });
        }));
    subscriptions.push_back(dependencies_.browserEntry.isActive().onDidChange([callback](bool) { (*callback)(); }));
    subscriptions.push_back(dependencies_.state.session().published().state.onDidChange(
        [callback](const DictationSessionState&) { (*callback)(); }));
    return concurrency::Subscription(
        [subscriptions = std::make_shared<std::vector<concurrency::Subscription>>(std::move(subscriptions)),
         callback]() mutable {
            subscriptions->clear();
            callback.reset();
        });
}

} // namespace orvane
