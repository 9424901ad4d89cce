#pragma once

#include "concurrency/Signal.h"
#include "concurrency/Subscription.h"
#include "platform/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {
namespace concurrency {
class Executor;
class ServiceScope;
} // namespace concurrency
class AccountEmailCodeRole;
class AccountEmailOTPSheet;
class TavrinSettingsViewState;

// Presents the settings window's e-mail code sheet from the window's state: while `showAccountEmailSheet` is true a
// sheet is up, made afresh (empty fields) with `switchingNamedAccount` and `changingAccountEmail` as they stood when
// it was asked for. The sheet's own "Закрыть" and a verified code dismiss it through the state; a sheet that goes
// away is told it disappeared and released on a later turn, never from inside its own call. The account card only
// sets the two flags and `showAccountEmailSheet`. Main thread.
class AccountEmailSheetPresenter {
public:
    AccountEmailSheetPresenter(TavrinSettingsViewState& state, std::shared_ptr<AccountEmailCodeRole> service,
                               concurrency::Executor& main, concurrency::ServiceScope& scope,
                               std::function<void(std::optional<platform::Uuid>)> onVerified = {});
    ~AccountEmailSheetPresenter();
    AccountEmailSheetPresenter(const AccountEmailSheetPresenter&) = delete;
    AccountEmailSheetPresenter& operator=(const AccountEmailSheetPresenter&) = delete;

    // The sheet on screen, or none.
    const std::shared_ptr<AccountEmailOTPSheet>& sheet() const { return sheet_; }
    // The sheet was closed from outside it (the window closed, Escape).
    void dismiss();

    // Fires when a sheet comes up or goes away.
    concurrency::Subscription onChange(std::function<void()> callback) const { return changed_.connect(callback); }

private:
    void present();
    void retire();

    TavrinSettingsViewState& state_;
    std::shared_ptr<AccountEmailCodeRole> service_;
    concurrency::Executor& main_;
    // Where the sheets' sends and verifications run: the service's owner stops them before it goes.
    concurrency::ServiceScope& scope_;
    std::function<void(std::optional<platform::Uuid>)> onVerified_;
    std::shared_ptr<AccountEmailOTPSheet> sheet_;
    mutable concurrency::Signal<> changed_;
    std::vector<concurrency::Subscription> subscriptions_;
};

} // namespace orvane
