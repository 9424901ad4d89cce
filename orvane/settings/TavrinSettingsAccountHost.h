#pragma once

#include "concurrency/Subscription.h"
#include "orvane/settings/AccountEmailSheetSlot.h"
#include "orvane/settings/TavrinSettingsAccountPage.h"
#include "orvane/settings/TavrinSettingsPage.h"

#include <string_view>

namespace orvane {

// How the settings window hosts the Account page: the page frame titled "Аккаунт" around the page's content, the
// sign-out confirmation shown while the settings view asks for it, and the e-mail code sheet its presenter brings up
// for the account card. Main thread only.
class TavrinSettingsAccountHost {
public:
    static constexpr std::string_view kSignOutAlertTitle = "Выйти на этом компьютере?";
    static constexpr std::string_view kCancelTitle = "Отмена";
    static constexpr std::string_view kConfirmTitle = "Выйти";

    TavrinSettingsAccountHost(TavrinSettingsAccountPage::Dependencies page, AccountEmailSheetSlot& emailSheet);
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

    // ---- The e-mail code sheet.
    AccountEmailSheetSlot& emailSheet() const { return emailSheet_; }

    // Calls `changed` after every change the page or its alert and sheet show; the account's own changes a turn after
    // the service announced them.
    concurrency::Subscription observe(std::function<void()> changed) const;

private:
    TavrinSettingsAccountPage page_;
    AccountEmailSheetSlot& emailSheet_;
};

} // namespace orvane
