// The Appearance, Account and History pages in the running application's graph, against the fake auth backend on
// loopback TLS: the settings window's Account page signs in by e-mail code, shows the address and signs out, tearing
// the account's history down first.
#include "orvane/account/AccountEmailRules.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/history/TavrinHistorySettingsContent.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/settings/AccountEmailOTPSheet.h"
#include "orvane/settings/SettingsAccountAreaViews.h"
#include "orvane/settings/SettingsAccountRole.h"
#include "orvane/settings/SupportContactSheet.h"
#include "orvane/settings/TavrinSettingsAccountHost.h"
#include "orvane/settings/TavrinSettingsAppearancePage.h"
#include "orvane/settings/TavrinSettingsHistoryHost.h"
#include "orvane/settings/TavrinSettingsView.h"
#include "orvane/settings/TechnicalDiagnosticReportSheet.h"
#include "orvane/shell/status/DictationStatusItemController.h"
#include "orvane/shell/status/MenuBarVisibilitySetting.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "tests/orvane/shell/runtime/DictationEndToEndWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::DictationEndToEndWorld;

// The last code the backend mailed to `address`, whatever it was for (an anonymous account's address is confirmed
// as an address change).
std::optional<std::string> lastCodeTo(const testsupport::FakeAuthBackend& backend, std::string_view address) {
    // Every mail is scanned in order and a match overwrites the last, so the result is the most
    // recent code sent to that address; it stays empty when nothing went there.
    std::optional<std::string> code;
    for (const auto& mail : backend.mails())
        if (mail.to == address)
            code = mail.code;
    return code;
}

// Returns the model only when the content exists, carries the expected view name and holds exactly
// a shared_ptr of Model; any mismatch gives null, so tests fail on their ASSERT_NE instead of on
// an exception.
template <class Model>
std::shared_ptr<Model> accountAreaModel(const platform::WindowContent* content, std::string_view viewName) {
    if (!content || content->viewName != viewName)
        return nullptr;
    // With a pointer argument, any_cast returns null on a type mismatch where the reference form
    // would throw bad_any_cast.
    const auto* model = std::any_cast<std::shared_ptr<Model>>(&content->viewModel);
    return model ? *model : nullptr;
}

// Each test gets a fresh end-to-end world; the helpers reach windows through the graph's window
// manager and the simulated desktop's window list.
class SettingsAccountAreaPagesTest : public ::testing::Test {
protected:
    // Opens the settings window on the general page and drains virtual time, so the window and its
    // content exist before they are looked up.
    std::shared_ptr<TavrinSettingsView> openSettings() {
        world.graph().windowManager().showSettingsWindow(TavrinSettingsDestination::general);
        world.time().runUntilIdle();
        const auto& windows = world.desktop().windows();
        const auto window = world.graph().windowManager().settingsWindow();
        // When the window manager made no window the helper returns null, which every caller
        // asserts against.
        if (!window)
            return nullptr;
        return accountAreaModel<TavrinSettingsView>(windows.content(*window), kSettingsViewName);
    }
    // The model of the sheet attached to the settings window, when it is of the view named.
    template <class Model>
    std::shared_ptr<Model> settingsSheet(std::string_view viewName) {
        // Null on any missing link (no settings window, no attached sheet, or a sheet of another
        // view), so the helper also serves to check that a sheet has gone.
        const auto window = world.graph().windowManager().settingsWindow();
        const auto sheet = window ? world.desktop().windows().attachedSheet(*window) : std::nullopt;
        return sheet ? accountAreaModel<Model>(world.desktop().windows().content(*sheet), viewName) : nullptr;
    }

    DictationEndToEndWorld world;
};

TEST_F(SettingsAccountAreaPagesTest, TheAccountPageSignsInByEmailShowsTheAddressAndSignsOut) {
    // The graph must be launched before any of its parts are read.
    ASSERT_TRUE(world.launch());
    const auto view = openSettings();
    ASSERT_NE(view, nullptr);
    // Moving to the account page goes through the view state's gate; a false return means the move
    // was refused.
    ASSERT_TRUE(view->state().requestDestination(TavrinSettingsDestination::account)) << "the permission gate";
    const auto host = accountAreaModel<TavrinSettingsAccountHost>(view->slotPage(TavrinSettingsDestination::account),
                                                                  kSettingsAccountPageViewName);
    ASSERT_NE(host, nullptr);
    // The card is held by reference into the host's page, so it is valid only while the host
    // pointer above is held.
    TavrinSettingsAccountCard& card = host->page().card();
    SupabaseAuthService& account = world.graph().accountService();
    // Right after launch the session is anonymous, so the card starts on the anonymous row with
    // sign-in offered.
    ASSERT_EQ(card.row().kind, AccountCardRow::Kind::anonymous);
    ASSERT_TRUE(card.row().signInEnabled);

    card.signIn();
    // The sign-in opens the e-mail sheet without any pumping: its view model is read straight
    // after the call.
    const auto sheet = std::any_cast<std::shared_ptr<AccountEmailOTPSheet>>(host->emailSheet().sheet().viewModel);
    ASSERT_NE(sheet, nullptr);
    sheet->setEmail("anna@example.com");
    sheet->sendCode();
    // Two waits: the fake backend must have mailed a code, and the service must hold the pending
    // request; the code is entered only once both are true.
    ASSERT_TRUE(world.pumpUntil([&] { return lastCodeTo(world.backend(), "anna@example.com").has_value(); }));
    ASSERT_TRUE(world.pumpUntil([&] { return account.pendingAccountEmailOTP().has_value(); }));
    sheet->setCode(*lastCodeTo(world.backend(), "anna@example.com"));
    // Confirm is enabled asynchronously after the code is set, so submit waits for it.
    ASSERT_TRUE(world.pumpUntil([&] { return sheet->isConfirmEnabled(); }));
    sheet->submit();
    // The row turns to the e-mail kind once the verified session is published; the drain after it
    // lets the sheet's close run.
    ASSERT_TRUE(world.pumpUntil([&] { return card.row().kind == AccountCardRow::Kind::email; }));
    world.time().runUntilIdle();
    EXPECT_FALSE(host->emailSheet().sheet().viewModel.has_value()) << "a verified code closes the sheet";
    EXPECT_EQ(card.row().email, "anna@example.com");
    ASSERT_TRUE(card.row().showsEmailActions);

    // requestSignOut only raises the alert; nothing is torn down until confirmSignOut.
    card.requestSignOut();
    ASSERT_TRUE(host->isSignOutAlertPresented());
    host->confirmSignOut();
    EXPECT_FALSE(host->isSignOutAlertPresented());
    // These are read right after confirm with no pumping: the history teardown is prepared, the
    // store is unmounted and the auth state is already signed out.
    EXPECT_TRUE(world.graph().historyAdapter().signOutTeardownPrepared());
    EXPECT_FALSE(world.graph().historyStore().isMounted()) << "the history goes before the session";
    EXPECT_EQ(account.state().get(), SupabaseAuthState::signedOut());
    world.time().runUntilIdle();
    // The card's row reaches none only after the queued work has run.
    EXPECT_EQ(card.row().kind, AccountCardRow::Kind::none);
}

// The settings window's content outlives the graph (the windows release it later): once the graph has stopped, the
// account card reads no account, and a click on any of its actions reaches nothing of the graph.
TEST_F(SettingsAccountAreaPagesTest, AfterTheGraphStopsTheAccountCardReadsNoAccountAndItsActionsReachNothing) {
    ASSERT_TRUE(world.launch());
    const auto view = openSettings();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->state().requestDestination(TavrinSettingsDestination::account));
    const auto host = accountAreaModel<TavrinSettingsAccountHost>(view->slotPage(TavrinSettingsDestination::account),
                                                                  kSettingsAccountPageViewName);
    ASSERT_NE(host, nullptr);
    TavrinSettingsAccountCard& card = host->page().card();
    ASSERT_EQ(card.row().kind, AccountCardRow::Kind::anonymous);

    // Stops the graph and releases it while the test still holds the view, host and card.
    world.stopAndRelease();
    EXPECT_EQ(card.row().kind, AccountCardRow::Kind::none);
    EXPECT_FALSE(card.isDrawn());
    // Each of these calls happens after the stop; the checks below show none of them raised a
    // sheet or an alert.
    card.signIn();
    card.switchAccount();
    card.requestSignOut();
    host->confirmSignOut();
    EXPECT_FALSE(*view->state().showAccountEmailSheet);
    EXPECT_FALSE(host->isSignOutAlertPresented());
    // The card's account has no support identifier to offer once the graph is gone.
    EXPECT_EQ(card.account().supportIdentifier(), std::nullopt);
}

TEST_F(SettingsAccountAreaPagesTest, AfterAFailedSendTheReopenedSheetSendsAgain) {
    ASSERT_TRUE(world.launch());
    const auto view = openSettings();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->state().requestDestination(TavrinSettingsDestination::account));
    const auto host = accountAreaModel<TavrinSettingsAccountHost>(view->slotPage(TavrinSettingsDestination::account),
                                                                  kSettingsAccountPageViewName);
    ASSERT_NE(host, nullptr);
    SupabaseAuthService& account = world.graph().accountService();
    // The anonymous account's address goes out as an address change: its first request fails.
    testsupport::TestResponse unavailable;
    // The scripted response replaces only the first request to that path (times = 1), so only the
    // first send fails and the later one reaches the fake backend's normal handling.
    unavailable.status = 503;
    world.backend().script("/auth/v1/user", testsupport::FakeAuthScript{.times = 1, .replacement = unavailable});

    host->page().card().signIn();
    auto sheet = std::any_cast<std::shared_ptr<AccountEmailOTPSheet>>(host->emailSheet().sheet().viewModel);
    ASSERT_NE(sheet, nullptr);
    sheet->setEmail("anna@example.com");
    sheet->sendCode();
    // Waits on the service's OTP state machine reaching the failed phase, not on the sheet.
    ASSERT_TRUE(world.pumpUntil(
        [&] { return account.accountEmailOTPState().get().phase == AccountEmailOTPState::Phase::failed; }));
    EXPECT_FALSE(sheet->isSendCodeEnabled()) << "a failed flow offers only Закрыть";
    // Closing and draining removes the sheet's model from the host, which the next sign-in must
    // rebuild.
    sheet->close();
    world.time().runUntilIdle();
    ASSERT_FALSE(host->emailSheet().sheet().viewModel.has_value());

    host->page().card().signIn();
    // The variable is reassigned to the new sheet's model; the old one is no longer read.
    sheet = std::any_cast<std::shared_ptr<AccountEmailOTPSheet>>(host->emailSheet().sheet().viewModel);
    ASSERT_NE(sheet, nullptr);
    sheet->setEmail("anna@example.com");
    EXPECT_TRUE(sheet->isSendCodeEnabled()) << "the reopened sheet starts a fresh flow";
    sheet->sendCode();
    // The scripted failure was used up, so this send goes through and a code is mailed.
    ASSERT_TRUE(world.pumpUntil([&] { return lastCodeTo(world.backend(), "anna@example.com").has_value(); }));
    EXPECT_TRUE(world.pumpUntil([&] { return account.pendingAccountEmailOTP().has_value(); }));
}

TEST_F(SettingsAccountAreaPagesTest, TheHistoryHostFollowsTheMountedAccountAndTheAppearancePageTheMenuBarSetting) {
    ASSERT_TRUE(world.launch());
    const auto view = openSettings();
    ASSERT_NE(view, nullptr);
    // The history page is built before the history destination is chosen, so isShown starts false.
    const auto history = accountAreaModel<TavrinSettingsHistoryHost>(view->slotPage(TavrinSettingsDestination::history),
                                                                     kSettingsHistoryPageViewName);
    ASSERT_NE(history, nullptr);
    EXPECT_FALSE(history->isShown());
    ASSERT_TRUE(view->state().requestDestination(TavrinSettingsDestination::history));
    EXPECT_TRUE(history->isShown());
    // The host's identity is the mounted store's namespace directory name.
    EXPECT_EQ(history->identity(), *world.graph().historyStore().namespaceDirectoryName());
    EXPECT_EQ(history->content().viewName, kHistorySettingsViewName) << "the history area's page";
    // Exactly one synchronization is expected after showing the page.
    ASSERT_TRUE(world.pumpUntil([&] { return history->synchronizationsStarted() == 1; }));

    // Signing out while the page is shown (the anonymous account, whose card offers no sign-out, through the status
    // item's sign-out) replaces the list with the signed-out one.
    const auto contentsBefore = history->contentsMade();
    // The status item's sign-out is used because the anonymous card has no sign-out action.
    world.graph().statusItemController().performAction(DictationStatusItemController::kSignOut, {});
    ASSERT_TRUE(world.pumpUntil([&] { return history->identity() == "signed-out"; }));
    // The signed-out list is one new content, so the count rises by exactly one.
    EXPECT_EQ(history->contentsMade(), contentsBefore + 1);

    const auto appearance = accountAreaModel<TavrinSettingsAppearancePage>(
        view->slotPage(TavrinSettingsDestination::appearance), kSettingsAppearancePageViewName);
    ASSERT_NE(appearance, nullptr);
    // The switch reads the same value the graph's menu-bar visibility setting holds.
    EXPECT_EQ(appearance->menuBarSwitch(), *world.graph().menuBarVisibility().isVisible);
    appearance->setReadyBarSwitch(false);
    // The ready-bar switch writes through to the HUD preferences at once, without pumping.
    EXPECT_FALSE(*world.graph().hudPreferences().showReadyBar());
    appearance->picker().click(TavrinAppearanceMode::dark);
    // Choosing the dark mode sets the application's appearance override to darkAqua.
    EXPECT_EQ(world.desktop().application().appearanceOverride(), platform::Appearance::darkAqua);
}

TEST_F(SettingsAccountAreaPagesTest, TheAccountPageOpensTheSupportAndReportSheetsOnTheSettingsWindow) {
    ASSERT_TRUE(world.launch());
    const auto view = openSettings();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->state().requestDestination(TavrinSettingsDestination::account));
    const auto host = accountAreaModel<TavrinSettingsAccountHost>(view->slotPage(TavrinSettingsDestination::account),
                                                                  kSettingsAccountPageViewName);
    ASSERT_NE(host, nullptr);
    SupabaseAuthService& account = world.graph().accountService();
    // The support digest below needs a user id, which the launch's anonymous sign-in provides.
    ASSERT_TRUE(account.activeSessionUserID().get().has_value()) << "the launch signs in anonymously";

    // "Написать": the support sheet with the build's address and the signed-in account's digest.
    host->page().writeToSupport();
    // The support sheet is up straight after the call, without pumping.
    auto support = settingsSheet<SupportContactSheet>(kSupportContactSheetViewName);
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(support->supportAddress(), account.supportEmail());
    // The expected identifier is recomputed from the active user id and the desktop's crypto, and
    // must equal what the sheet shows.
    const auto digest = supportSubjectDigest(account.activeSessionUserID().get(), world.desktop().crypto());
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(support->supportIdentifier(), digest);
    support->done();
    // The test drops its own reference to the model before draining, so only the windows still
    // hold it.
    support.reset();
    world.time().runUntilIdle();
    EXPECT_FALSE(*view->state().showSupportContactSheet) << "the sheet's close clears the request";
    EXPECT_EQ(settingsSheet<SupportContactSheet>(kSupportContactSheetViewName), nullptr);

    // A prepared report, as the page's "Отправить отчёт" leaves it in the view state (this world runs without the
    // launch diagnostics the session's report is gathered from), puts its sheet up over the settings window.
    PreparedDictationTechnicalReport prepared;
    // Setting the prepared report in the view state is enough to bring its sheet up; no pumping
    // happens before it is looked up.
    prepared.data = R"({"events":[]})";
    prepared.report.client.macOSVersion = "15.0.0";
    view->state().preparedTechnicalReport = prepared;
    auto report = settingsSheet<TechnicalDiagnosticReportSheet>(kTechnicalReportSheetViewName);
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->optInEnabled()) << "the graph's history offers attachments";
    report->close();
    report.reset();
    world.time().runUntilIdle();
    // Closing the sheet resets the state's report to nullopt, and the sheet is detached.
    EXPECT_EQ(*view->state().preparedTechnicalReport, std::nullopt) << "closing the sheet drops the report";
    EXPECT_EQ(settingsSheet<TechnicalDiagnosticReportSheet>(kTechnicalReportSheetViewName), nullptr);

    // Asked again, the support sheet opens again.
    host->page().writeToSupport();
    // The flag cleared by the earlier close does not stop a second request from opening the sheet.
    EXPECT_NE(settingsSheet<SupportContactSheet>(kSupportContactSheetViewName), nullptr);
}

} // namespace
} // namespace orvane
