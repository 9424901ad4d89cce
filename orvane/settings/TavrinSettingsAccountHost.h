#pragma once

#include "concurrency/Signal.h"
#include "concurrency/Subscription.h"
#include "orvane/settings/AccountEmailSheetPresenting.h"
#include "orvane/settings/TavrinSettingsAccountPage.h"
#include "orvane/settings/TavrinSettingsPage.h"

#include <any>
#include <memory>
#include <string_view>
#include <vector>

namespace orvane {

// How the settings window hosts the Account page: the page frame titled "Аккаунт" around the page's content, the
// sign-out confirmation shown while the settings view asks for it, and the e-mail code sheet presented while the view
// asks for it (made anew for each presentation, with the mode flags as they stand then). Main thread only.
class TavrinSettingsAccountHost {
public:
    static constexpr std::string_view kSignOutAlertTitle = "Выйти на этом Mac?";
    static constexpr std::string_view kCancelTitle = "Отмена";
    static constexpr std::string_view kConfirmTitle = "Выйти";

    TavrinSettingsAccountHost(TavrinSettingsAccountPage::Dependencies page, AccountEmailSheetMaker makeEmailSheet);
    TavrinSettingsAccountHost(const TavrinSettingsAccountHost&) = delete;
    TavrinSettingsAccountHost& operator=(const TavrinSettingsAccountHost&) = delete;

    static TavrinSettingsPage frame() {
        return TavrinSettingsPage{std::string(TavrinSettingsAccountPage::kTitle), false};
    }
    TavrinSettingsAccountPage& page() { return page_; }
    const TavrinSettingsAccountPage& page() const { return page_; }

    // ---- The sign-out confirmation: no message; either button closes it.
    bool isSignOutAlertPresented() const;
    // "Отмена" (the cancel role) or a dismissal.
    void cancelSignOut();
    // "Выйти": signs out only while the session is idle.
    void confirmSignOut();

    // ---- The e-mail code sheet: the model while it is presented, empty otherwise.
    const std::any& emailSheet() const { return emailSheet_; }
    bool isEmailSheetPresented() const { return emailSheet_.has_value(); }
    // Fires after the sheet came or went.
    concurrency::Subscription onEmailSheetChange(std::function<void()> changed) const {
        return emailSheetChanged_.connect(std::move(changed));
    }

private:
    void followSheetFlag(bool shown);

    TavrinSettingsAccountPage page_;
    AccountEmailSheetMaker makeEmailSheet_;
    std::any emailSheet_;
    mutable concurrency::Signal<> emailSheetChanged_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<concurrency::Subscription> subscriptions_;
};

} // namespace orvane
