#include "orvane/settings/TavrinSettingsAccountHost.h"

#include "orvane/settings/TavrinSettingsViewState.h"

namespace orvane {

TavrinSettingsAccountHost::TavrinSettingsAccountHost(TavrinSettingsAccountPage::Dependencies page,
                                                     AccountEmailSheetMaker makeEmailSheet)
    : page_(std::move(page)), makeEmailSheet_(std::move(makeEmailSheet)) {
    TavrinSettingsViewState& state = page_.card().state();
    subscriptions_.push_back(state.showAccountEmailSheet.sink([this](bool shown) { followSheetFlag(shown); }));
}

bool TavrinSettingsAccountHost::isSignOutAlertPresented() const {
    return *page_.card().state().confirmAccountSignOut;
}

void TavrinSettingsAccountHost::cancelSignOut() {
    page_.card().state().confirmAccountSignOut = false;
}

void TavrinSettingsAccountHost::confirmSignOut() {
    page_.card().state().confirmAccountSignOut = false;
    page_.card().confirmSignOut();
}

void TavrinSettingsAccountHost::followSheetFlag(bool shown) {
    if (shown == emailSheet_.has_value())
        return;
    if (!shown || !makeEmailSheet_) {
        emailSheet_.reset();
    } else {
        TavrinSettingsViewState& state = page_.card().state();
        // The sheet's tasks may finish after this host (and the view's state) are gone: then nothing is left to close.
        emailSheet_ = makeEmailSheet_(AccountEmailSheetRequest{
            .switchingNamedAccount = *state.switchingNamedAccount,
            .changingAccountEmail = *state.changingAccountEmail,
            .onFinish =
                [&state, alive = std::weak_ptr<int>(alive_)] {
                    if (alive.lock())
                        state.accountEmailSheetDismissed();
                },
        });
    }
    emailSheetChanged_.emit();
}

} // namespace orvane
