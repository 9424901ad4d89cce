#pragma once

#include "orvane/settings/AccountEmailOTPSheet.h"
#include "orvane/settings/AccountEmailSheetPresenter.h"
#include "orvane/settings/AccountEmailSheetSlot.h"
#include "orvane/settings/SettingsAccountAreaViews.h"

#include <string>

namespace orvane {

// The e-mail sheet's presenter as the Account page draws it: the sheet on screen under its view name.
class PresentedAccountEmailSheet final : public AccountEmailSheetSlot {
public:
    explicit PresentedAccountEmailSheet(AccountEmailSheetPresenter& presenter) : presenter_(presenter) {}

    platform::WindowContent sheet() const override {
        if (!presenter_.sheet())
            return {};
        return {.viewName = std::string(kAccountEmailOTPSheetViewName), .viewModel = presenter_.sheet()};
    }
    void dismiss() override { presenter_.dismiss(); }
    concurrency::Subscription onChange(std::function<void()> changed) const override {
        return presenter_.onChange(std::move(changed));
    }

private:
    AccountEmailSheetPresenter& presenter_;
};

} // namespace orvane
