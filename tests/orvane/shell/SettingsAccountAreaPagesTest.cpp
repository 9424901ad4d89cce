// The Appearance, Account and History pages in the running application's graph, against the fake auth backend on
// loopback TLS: the settings window's Account page signs in by e-mail code, shows the address and signs out, tearing
// the account's history down first.
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/settings/AccountEmailOTPSheet.h"
#include "orvane/settings/SettingsAccountAreaViews.h"
#include "orvane/settings/TavrinSettingsAccountHost.h"
#include "orvane/settings/TavrinSettingsAppearancePage.h"
#include "orvane/settings/TavrinSettingsHistoryHost.h"
#include "orvane/settings/TavrinSettingsView.h"
#include "orvane/shell/DictationWindowManager.h"
#include "orvane/shell/MenuBarVisibilitySetting.h"
#include "tests/orvane/shell/DictationEndToEndWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::DictationEndToEndWorld;

// The last code the backend mailed to `address`, whatever it was for (an anonymous account's address is confirmed
// as an address change).
std::optional<std::string> lastCodeTo(const testsupport::FakeAuthBackend& backend, std::string_view address) {
    // Later matches overwrite earlier ones, so this gives the last mail to that address in the
    // backend's order, or nullopt when there is none.
    std::optional<std::string> code;
    for (const auto& mail : backend.mails())
        if (mail.to == address)
            code = mail.code;
    return code;
}

// Returns the view model only when the content exists, carries the expected view name and holds
// exactly a shared_ptr<Model>. The pointer form of any_cast gives null on a type mismatch instead
// of throwing.
template <class Model>
std::shared_ptr<Model> accountAreaModel(const platform::WindowContent* content, std::string_view viewName) {
    if (!content || content->viewName != viewName)
        return nullptr;
    const auto* model = std::any_cast<std::shared_ptr<Model>>(&content->viewModel);
    return model ? *model : nullptr;
}

class SettingsAccountAreaPagesTest : public ::testing::Test {
protected:
    // Opens the settings window on General and runs the fake time until idle so the window exists.
    // Returns nullptr if there is no settings window.
    std::shared_ptr<TavrinSettingsView> openSettings() {
        world.graph().windowManager().showSettingsWindow(TavrinSettingsDestination::general);
        world.time().runUntilIdle();
        const auto& windows = world.desktop().windows();
        const auto window = world.graph().windowManager().settingsWindow();
        if (!window)
            return nullptr;
        return accountAreaModel<TavrinSettingsView>(windows.content(*window), kSettingsViewName);
    }

    DictationEndToEndWorld world;
};

TEST_F(SettingsAccountAreaPagesTest, TheAccountPageSignsInByEmailShowsTheAddressAndSignsOut) {
    ASSERT_TRUE(world.launch());
    const auto view = openSettings();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->state().requestDestination(TavrinSettingsDestination::account)) << "the permission gate";
    const auto host = accountAreaModel<TavrinSettingsAccountHost>(view->slotPage(TavrinSettingsDestination::account),
                                                                  kSettingsAccountPageViewName);
    ASSERT_NE(host, nullptr);
    TavrinSettingsAccountCard& card = host->page().card();
    SupabaseAuthService& account = world.graph().accountService();
    ASSERT_EQ(card.row().kind, AccountCardRow::Kind::anonymous);
    ASSERT_TRUE(card.row().signInEnabled);

    card.signIn();
    // The value form of any_cast throws if the sheet holds nothing or another type, so this relies
    // on signIn presenting the sheet at once.
    const auto sheet = std::any_cast<std::shared_ptr<AccountEmailOTPSheet>>(host->emailSheet().sheet().viewModel);
    ASSERT_NE(sheet, nullptr);
    sheet->setEmail("anna@example.com");
    sheet->sendCode();
    // Two waits are needed: one for the backend's mail and one for the service to record a pending
    // code. The code is typed only after both have happened.
    ASSERT_TRUE(world.pumpUntil([&] { return lastCodeTo(world.backend(), "anna@example.com").has_value(); }));
    ASSERT_TRUE(world.pumpUntil([&] { return account.pendingAccountEmailOTP().has_value(); }));
    sheet->setCode(*lastCodeTo(world.backend(), "anna@example.com"));
    // Confirm is enabled asynchronously after the code is set, so the test pumps until it is.
    ASSERT_TRUE(world.pumpUntil([&] { return sheet->isConfirmEnabled(); }));
    sheet->submit();
    ASSERT_TRUE(world.pumpUntil([&] { return card.row().kind == AccountCardRow::Kind::email; }));
    // Running until idle lets the verified sign-in close the sheet before it is checked.
    world.time().runUntilIdle();
    EXPECT_FALSE(host->emailSheet().sheet().viewModel.has_value()) << "a verified code closes the sheet";
    EXPECT_EQ(card.row().email, "anna@example.com");
    ASSERT_TRUE(card.row().showsEmailActions);

    // Signing out takes two steps: the request shows an alert, and only confirmSignOut acts.
    card.requestSignOut();
    ASSERT_TRUE(host->isSignOutAlertPresented());
    host->confirmSignOut();
    EXPECT_FALSE(host->isSignOutAlertPresented());
    // These checks run straight after confirmSignOut, with no pumping, so the history teardown and
    // the signed-out state must already be done.
    EXPECT_TRUE(world.graph().historyAdapter().signOutTeardownPrepared());
    EXPECT_FALSE(world.graph().historyStore().isMounted()) << "the history goes before the session";
    EXPECT_EQ(account.state().get(), SupabaseAuthState::signedOut());
    // The card's row catches up only after the fake time runs.
    world.time().runUntilIdle();
    EXPECT_EQ(card.row().kind, AccountCardRow::Kind::none);
}

TEST_F(SettingsAccountAreaPagesTest, TheHistoryHostFollowsTheMountedAccountAndTheAppearancePageTheMenuBarSetting) {
    ASSERT_TRUE(world.launch());
    const auto view = openSettings();
    ASSERT_NE(view, nullptr);
    const auto history = accountAreaModel<TavrinSettingsHistoryHost>(view->slotPage(TavrinSettingsDestination::history),
                                                                     kSettingsHistoryPageViewName);
    ASSERT_NE(history, nullptr);
    EXPECT_FALSE(history->isShown());
    ASSERT_TRUE(view->state().requestDestination(TavrinSettingsDestination::history));
    EXPECT_TRUE(history->isShown());
    EXPECT_EQ(history->identity(), *world.graph().historyStore().namespaceDirectoryName());
    // The wait succeeds only at exactly one synchronization, so a second one started while pumping
    // would make it time out.
    ASSERT_TRUE(world.pumpUntil([&] { return history->synchronizationsStarted() == 1; }));

    const auto appearance = accountAreaModel<TavrinSettingsAppearancePage>(
        view->slotPage(TavrinSettingsDestination::appearance), kSettingsAppearancePageViewName);
    ASSERT_NE(appearance, nullptr);
    // The switch starts out showing the current menu bar setting.
    EXPECT_EQ(appearance->menuBarSwitch(), *world.graph().menuBarVisibility().isVisible);
    // The ready bar preference changes at once, without running the fake time.
    appearance->setReadyBarSwitch(false);
    EXPECT_FALSE(*world.graph().hudPreferences().showReadyBar());
    // Picking dark mode sets the application's appearance override to darkAqua.
    appearance->picker().click(TavrinAppearanceMode::dark);
    EXPECT_EQ(world.desktop().application().appearanceOverride(), platform::Appearance::darkAqua);
}

} // namespace
} // namespace orvane
