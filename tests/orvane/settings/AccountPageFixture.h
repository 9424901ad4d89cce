#pragma once

#include "concurrency/Sleep.h"
#include "orvane/settings/TavrinSettingsAccountHost.h"
#include "tests/orvane/settings/AccountPagesStandIns.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

#include <any>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

// The e-mail sheet's presenter as the Account page sees it: a sheet (a number) comes up while the view state asks for
// one, and the mode flags it was made with are recorded.
class AccountEmailSheetSlotStandIn final : public AccountEmailSheetSlot {
public:
    struct Presentation {
        bool switchingNamedAccount = false;
        bool changingAccountEmail = false;
    };

    void follow(TavrinSettingsViewState& state) {
        state_ = &state;
        subscription_ = state.showAccountEmailSheet.sink([this](bool shown) {
            if (shown == sheet_.viewModel.has_value())
                return;
            if (shown) {
                presentations.push_back({*state_->switchingNamedAccount, *state_->changingAccountEmail});
                sheet_ = {.viewName = "AccountEmailOTPSheet",
                          .viewModel = std::make_shared<int>(static_cast<int>(presentations.size()))};
            } else {
                sheet_ = {};
            }
            changed_.emit();
        });
    }
    platform::WindowContent sheet() const override { return sheet_; }
    void dismiss() override { state_->accountEmailSheetDismissed(); }
    concurrency::Subscription onChange(std::function<void()> changed) const override {
        return changed_.connect(std::move(changed));
    }

    std::vector<Presentation> presentations;

private:
    TavrinSettingsViewState* state_ = nullptr;
    platform::WindowContent sheet_;
    mutable concurrency::Signal<> changed_;
    concurrency::Subscription subscription_;
};

// The Account page's host over the settings view fixture and the account stand-ins. Sign-outs and the sheets made are
// counted; the report preparation answers whatever `nextReport` holds once `reportReady` is set.
class AccountPageFixture : public SettingsViewFixture {
protected:
    TavrinSettingsAccountHost& host() {
        if (!host_) {
            // An idle session unless the test says otherwise.
            setSessionState(DictationSessionState::idle());
            TavrinSettingsAccountPage::Dependencies dependencies{
                .card = {.state = make(),
                         .account = account,
                         .browserEntry = browserEntry,
                         .main = time.main(),
                         .signOut = [this] { ++signOuts; }},
                .updates = updates,
                .workspace = desktop.workspace(),
                .prepareTechnicalReport = [this] { return prepareReport(); },
                .scope = time.scope(),
                .supportPageURL = TavrinSettingsAccountPage::supportPageURL("https://tavrin.example/"),
            };
            emailSheet.follow(state());
            host_.emplace(std::move(dependencies), emailSheet);
        }
        return *host_;
    }
    TavrinSettingsAccountPage& page() { return host().page(); }
    TavrinSettingsAccountCard& card() { return page().card(); }
    void setSessionState(DictationSessionState state) { session.published_.state = std::move(state); }
    void dropHost() { host_.reset(); }
    // A preparation the page cancelled on its way out still ends.
    void TearDown() override {
        host_.reset();
        reportReady = true;
        time.advance(std::chrono::seconds(1));
    }

    concurrency::Task<std::optional<PreparedDictationTechnicalReport>> prepareReport() {
        ++reportRequests;
        while (!reportReady)
            co_await concurrency::sleepFor(std::chrono::milliseconds(100));
        reportReady = false;
        co_return std::exchange(nextReport, std::nullopt);
    }

    SettingsAccountStandIn account;
    SettingsBrowserEntryStandIn browserEntry;
    SettingsUpdatesStandIn updates;
    AccountEmailSheetSlotStandIn emailSheet;
    std::optional<PreparedDictationTechnicalReport> nextReport;
    bool reportReady = false;
    int reportRequests = 0;
    int signOuts = 0;

private:
    std::optional<TavrinSettingsAccountHost> host_;
};

} // namespace orvane
