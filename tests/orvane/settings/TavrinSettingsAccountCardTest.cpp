#include "tests/orvane/settings/AccountPageFixture.h"

namespace orvane {
namespace {

using RowKind = AccountCardRow::Kind;

class TavrinSettingsAccountCardTest : public AccountPageFixture {};

TEST_F(TavrinSettingsAccountCardTest, TheRowFollowsTheAccountStateInTheOrderOfItsTable) {
    struct Case {
        const char* name;
        SupabaseAuthState state;
        bool authenticated, anonymous, retired, verified;
        RowKind kind;
        bool emailActions;
    };
    // Precedence follows the table. Signed in with an address always gives the e-mail row,
    // whatever the anonymous and retired flags say, but offers actions only when the identity is
    // verified. Signed in without an address gives the anonymous row only when the account is
    // anonymous and not retired. Every other state gives no row.
    const Case cases[] = {
        {"e-mail wins over anonymous flags", SupabaseAuthState::signedIn("anna@example.com"), true, true, false, true,
         RowKind::email, true},
        {"e-mail row ignores retirement", SupabaseAuthState::signedIn("anna@example.com"), true, false, true, true,
         RowKind::email, true},
        {"unverified e-mail identity", SupabaseAuthState::signedIn("anna@example.com"), true, false, false, false,
         RowKind::email, false},
        {"signed in without e-mail, anonymous", SupabaseAuthState::signedIn(std::nullopt), true, true, false, false,
         RowKind::anonymous, false},
        {"anonymous but retired", SupabaseAuthState::signedIn(std::nullopt), true, true, true, false, RowKind::none,
         false},
        {"signed in without e-mail, named", SupabaseAuthState::signedIn(std::nullopt), true, false, false, false,
         RowKind::none, false},
        {"signing in", SupabaseAuthState::signingIn(), false, false, false, false, RowKind::none, false},
        {"signed out", SupabaseAuthState::signedOut(), false, false, false, false, RowKind::none, false},
        {"failed", SupabaseAuthState::failed("x"), false, false, false, false, RowKind::none, false},
    };
    host();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account.authenticated = c.authenticated;
        account.anonymous = c.anonymous;
        account.retired = c.retired;
        account.verifiedEmailIdentity = c.verified;
        account.state_ = c.state;
        const AccountCardRow row = card().row();
        EXPECT_EQ(row.kind, c.kind);
        EXPECT_EQ(card().isDrawn(), c.kind != RowKind::none) << "a card without a row is not drawn";
        EXPECT_EQ(row.email, c.kind == RowKind::email ? "anna@example.com" : "");
        EXPECT_EQ(row.showsEmailActions, c.emailActions);
        // Sign-out is enabled in exactly the rows that show e-mail actions. The sign-in button
        // appears only on the anonymous row.
        EXPECT_EQ(row.signOutEnabled, c.emailActions);
        EXPECT_EQ(row.showsSignInButton, c.kind == RowKind::anonymous);
    }
}

TEST_F(TavrinSettingsAccountCardTest, TheBuildDecidesWhetherTheAnonymousRowAndTheEmailRowOfferTheirButtons) {
    host();
    account.signInAnonymously();
    // Either flag hides the anonymous row's sign-in button. `acceptanceBuild` also removes the
    // e-mail row's actions.
    account.emailCodeSignIn = false; // automatic-anonymous or restore-only experience
    EXPECT_FALSE(card().row().showsSignInButton);
    account.emailCodeSignIn = true;
    account.acceptanceBuild = true;
    EXPECT_FALSE(card().row().showsSignInButton);
    account.signInWithEmail("anna@example.com");
    EXPECT_FALSE(card().row().showsEmailActions) << "the acceptance build offers no sign-out";
    account.acceptanceBuild = false;
    EXPECT_TRUE(card().row().showsEmailActions);
}

TEST_F(TavrinSettingsAccountCardTest, EveryAccountActionIsDisabledWhileTheBrowserEntryRuns) {
    host();
    account.signInAnonymously();
    // During a browser entry, the buttons remain shown but disabled. Their handlers are refused
    // too, so neither the sheet nor the sign-out confirmation opens.
    browserEntry.active = true;
    EXPECT_TRUE(card().row().showsSignInButton);
    EXPECT_FALSE(card().row().signInEnabled);
    card().signIn();
    EXPECT_FALSE(*state().showAccountEmailSheet);

    account.signInWithEmail("anna@example.com");
    EXPECT_FALSE(card().row().switchAccountEnabled);
    EXPECT_FALSE(card().row().signOutEnabled);
    card().switchAccount();
    card().requestSignOut();
    EXPECT_FALSE(*state().showAccountEmailSheet);
    EXPECT_FALSE(*state().confirmAccountSignOut);

    browserEntry.active = false;
    EXPECT_TRUE(card().row().switchAccountEnabled);
    EXPECT_TRUE(card().row().signOutEnabled);
}

TEST_F(TavrinSettingsAccountCardTest, SignOutIsOfferedAndConfirmedOnlyWhileTheSessionIsIdle) {
    host();
    account.signInWithEmail("anna@example.com");
    setSessionState(DictationSessionState::idle());
    card().requestSignOut();
    EXPECT_TRUE(host().isSignOutAlertPresented());

    // The alert was opened while idle. Confirming it after a recording has started only closes it,
    // and no sign-out call is made.
    setSessionState(DictationSessionState::recording());
    EXPECT_FALSE(card().row().signOutEnabled);
    host().confirmSignOut();
    EXPECT_FALSE(host().isSignOutAlertPresented()) << "the alert just closes";
    EXPECT_EQ(signOuts, 0) << "a dictation keeps the account";

    setSessionState(DictationSessionState::idle());
    card().requestSignOut();
    host().cancelSignOut();
    EXPECT_FALSE(host().isSignOutAlertPresented());
    EXPECT_EQ(signOuts, 0);

    card().requestSignOut();
    host().confirmSignOut();
    EXPECT_FALSE(host().isSignOutAlertPresented());
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(TavrinSettingsAccountHost::kSignOutAlertTitle, "Выйти на этом компьютере?");
    EXPECT_EQ(TavrinSettingsAccountHost::kCancelTitle, "Отмена");
    EXPECT_EQ(TavrinSettingsAccountHost::kConfirmTitle, "Выйти");
}

TEST_F(TavrinSettingsAccountCardTest, OpeningTheSheetResetsOnlyAVerifiedOrFailedFlowAndSetsTheModeFlags) {
    struct Case {
        AccountEmailOTPState flow;
        bool resets;
    };
    // Only finished flows reset, with or without an address: verified and failed. Flows in
    // progress and an idle flow are shown as they are. Each case runs in both modes.
    const Case cases[] = {
        {AccountEmailOTPState::verified("anna@example.com"), true},
        {AccountEmailOTPState::failed("anna@example.com", "Не удалось отправить код."), true},
        {AccountEmailOTPState::failed(std::nullopt, "Вход недоступен в этой сборке."), true},
        {AccountEmailOTPState::codeSent("anna@example.com"), false},
        {AccountEmailOTPState::sending("anna@example.com"), false},
        {AccountEmailOTPState::verifying("anna@example.com"), false},
        {AccountEmailOTPState::idle(), false},
    };
    host();
    for (const Case& c : cases) {
        for (bool switching : {false, true}) {
            account.otp_ = c.flow;
            account.resets = 0;
            // This is set before every presentation to prove that presenting clears it.
            state().changingAccountEmail = true;
            card().presentAccountEmailSheet(switching);
            EXPECT_EQ(account.resets, c.resets ? 1 : 0);
            EXPECT_EQ(*account.accountEmailOTPState(), c.resets ? AccountEmailOTPState::idle() : c.flow);
            EXPECT_EQ(*state().switchingNamedAccount, switching);
            EXPECT_FALSE(*state().changingAccountEmail);
            EXPECT_TRUE(*state().showAccountEmailSheet);
            ASSERT_EQ(host().emailSheet().sheet().viewName, "AccountEmailOTPSheet");
            EXPECT_EQ(emailSheet.presentations.back().switchingNamedAccount, switching);
            EXPECT_FALSE(emailSheet.presentations.back().changingAccountEmail);
            // Dismissing clears the sheet flag and drops the sheet's view model.
            host().emailSheet().dismiss();
            EXPECT_FALSE(*state().showAccountEmailSheet);
            EXPECT_FALSE(host().emailSheet().sheet().viewModel.has_value());
        }
    }
}

TEST_F(TavrinSettingsAccountCardTest, SignInAndSwitchOpenTheSheetInTheirModes) {
    host();
    account.signInAnonymously();
    // Sign-in opens the sheet in non-switching mode, and switching account opens it in switching
    // mode. Neither mode changes the e-mail.
    card().signIn();
    ASSERT_EQ(emailSheet.presentations.size(), 1u);
    EXPECT_FALSE(emailSheet.presentations[0].switchingNamedAccount);
    EXPECT_FALSE(emailSheet.presentations[0].changingAccountEmail);
    state().accountEmailSheetDismissed();
    EXPECT_FALSE(host().emailSheet().sheet().viewModel.has_value());

    account.signInWithEmail("anna@example.com");
    card().switchAccount();
    ASSERT_EQ(emailSheet.presentations.size(), 2u);
    EXPECT_TRUE(emailSheet.presentations[1].switchingNamedAccount);
    EXPECT_FALSE(emailSheet.presentations[1].changingAccountEmail);
}

TEST_F(TavrinSettingsAccountCardTest, ALongAddressTakesTheNarrowLayout) {
    // Inner width of a 560-wide card: 560 - 2 × 22.
    const double inner = 560 - 2 * TavrinSettingsAccountCard::kHorizontalPadding;
    // With inner width 516 and a 190-wide action group, the boundary is 516 − 48 − 190 = 278: an
    // address width of 278 fits wide and 279 takes the narrow layout. A row with no actions fits
    // wide at 480.
    EXPECT_TRUE(TavrinSettingsAccountCard::emailRowFitsWide(inner, 180, 190));
    EXPECT_TRUE(TavrinSettingsAccountCard::emailRowFitsWide(inner, 516 - 48 - 190, 190)) << "exactly fits";
    EXPECT_FALSE(TavrinSettingsAccountCard::emailRowFitsWide(inner, 516 - 48 - 190 + 1, 190));
    EXPECT_TRUE(TavrinSettingsAccountCard::emailRowFitsWide(inner, 480, std::nullopt)) << "a row without actions";
}

TEST_F(TavrinSettingsAccountCardTest, ObserversHearOfAccountChangesAfterTheyHappen) {
    host();
    std::vector<RowKind> seen;
    auto observation = card().observe([&] { seen.push_back(card().row().kind); });
    account.signInAnonymously();
    // Account changes reach observers on a later main-queue turn, so nothing is seen until time is
    // drained.
    EXPECT_TRUE(seen.empty()) << "announced before the change: read a turn later";
    time.runUntilIdle();
    EXPECT_EQ(seen, std::vector<RowKind>{RowKind::anonymous});
    browserEntry.active = true;
    setSessionState(DictationSessionState::recording());
    // The browser-entry change and the session-state change bring the count to 3 without an
    // explicit drain.
    EXPECT_EQ(seen.size(), 3u);
    account.announce();
    // Ending the observation after `announce()` queues a notice means that notice is never
    // delivered.
    observation.reset();
    time.runUntilIdle();
    EXPECT_EQ(seen.size(), 3u) << "nothing after the observation ended";
}

} // namespace
} // namespace orvane
