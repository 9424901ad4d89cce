/*
 * Keeps at most one e-mail code sheet in step with the window state's show flag: the flag turning
 * on builds a sheet and fills its fields, turning it off retires the sheet, and each change fires
 * the presenter's signal.
 */
#include "orvane/settings/AccountEmailSheetPresenter.h"

#include "concurrency/Executor.h"
#include "orvane/settings/AccountEmailOTPSheet.h"
#include "orvane/settings/TavrinSettingsViewState.h"

namespace orvane {

AccountEmailSheetPresenter::AccountEmailSheetPresenter(TavrinSettingsViewState& state,
                                                       std::shared_ptr<AccountEmailCodeRole> service,
                                                       concurrency::Executor& main, concurrency::ServiceScope& scope,
                                                       std::function<void(std::optional<platform::Uuid>)> onVerified)
    : state_(state), service_(std::move(service)), main_(main), scope_(scope), onVerified_(std::move(onVerified)) {
    subscriptions_.push_back(state_.showAccountEmailSheet.sink([this](bool shown) {
        // The sheet_ check makes repeated values harmless: a second true builds no new sheet, and
        // a false with no sheet up does nothing.
        if (shown && !sheet_) {
            present();
        } else if (!shown && sheet_) {
            retire();
        }
    }));
}

AccountEmailSheetPresenter::~AccountEmailSheetPresenter() {
    if (sheet_) {
        sheet_->disappear();
    }
}

void AccountEmailSheetPresenter::present() {
    AccountEmailOTPSheet::Callbacks callbacks;
    callbacks.onVerified = onVerified_;
    // The window's sheets have no `onFinish`: finishing dismisses, which the state records.
    callbacks.dismiss = [this] { state_.accountEmailSheetDismissed(); };
    sheet_ = std::make_shared<AccountEmailOTPSheet>(service_, main_, state_.switchingNamedAccount.get(),
                                                    state_.changingAccountEmail.get(), std::move(callbacks), scope_);
    sheet_->appear();
    changed_.emit();
}

void AccountEmailSheetPresenter::retire() {
    std::shared_ptr<AccountEmailOTPSheet> leaving = std::move(sheet_);
    leaving->disappear();
    changed_.emit();
    // The sheet may be the caller (its "Закрыть"): it is released once that call has returned.
    main_.post([leaving = std::move(leaving)] {});
}

void AccountEmailSheetPresenter::dismiss() {
    if (sheet_) {
        // Leaves the retiring to the state, as the sheet's own dismiss callback does; with no
        // sheet up nothing happens.
        state_.accountEmailSheetDismissed();
    }
}

} // namespace orvane
