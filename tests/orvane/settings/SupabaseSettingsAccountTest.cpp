/*
 * Tests the settings account card wired to the real account service through the
 * `SupabaseSettingsAccount` adapter, with the e-mail code rig scripting every backend step.
 * `card()` builds the rig, the adapter and then the card on the base fixture's `make()`, so each
 * test calls it once before signing in. The tests check how session flags and the build's sign-in
 * experience pick the row and its buttons. They also check that the support identifier is derived
 * from the session's user and disappears on retirement. Two more cases cover how reopening the
 * e-mail sheet treats a failed flow versus a pending code, and how a verified e-mail identity
 * yields the e-mail row.
 */
#include "orvane/settings/SupabaseSettingsAccount.h"
#include "orvane/account/AccountEmailRules.h"
#include "orvane/account/HostedBackendAuthError.h"
#include "orvane/settings/TavrinSettingsAccountCard.h"
#include "tests/orvane/account/EmailOTPServiceRig.h"
#include "tests/orvane/settings/AccountPagesStandIns.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

namespace orvane {
namespace {

// Two fixed user ids keep the anonymous user and the named user apart in the digest checks.
const platform::Uuid kSettingsAnon = *platform::Uuid::parse("55555555-aaaa-4bbb-8ccc-000000000001");
const platform::Uuid kSettingsAnna = *platform::Uuid::parse("55555555-aaaa-4bbb-8ccc-000000000002");

// The account card over the real account service, whose e-mail steps the rig scripts.
class SupabaseSettingsAccountTest : public SettingsViewFixture {
protected:
    // The adapter needs `rig.service`, which exists only after `rig.make()`. The card needs both
    // the adapter and the state from `make()`, hence this order.
    TavrinSettingsAccountCard& card(AppAuthenticationExperience experience) {
        rig.make(experience);
        account.emplace(*rig.service, *rig.world.baked, rig.world.crypto);
        card_.emplace(TavrinSettingsAccountCard::Dependencies{
            .state = make(), .account = *account, .browserEntry = browserEntry, .main = time.main(), .signOut = {}});
        return *card_;
    }
    // `settle()` drives the scripted steps to completion. The assertion makes sure the OTP phase
    // read afterwards is final.
    void send(std::string email) {
        auto handle = rig.start(rig.service->sendAccountEmailOTP(std::move(email)));
        rig.settle();
        ASSERT_TRUE(handle.isDone());
    }

    testsupport::EmailOTPServiceRig rig;
    SettingsBrowserEntryStandIn browserEntry;
    std::optional<SupabaseSettingsAccount> account;

private:
    std::optional<TavrinSettingsAccountCard> card_;
};

TEST_F(SupabaseSettingsAccountTest, TheCardReadsTheServiceSessionFlagsAndTheBuildsOffers) {
    auto& anonymous = card(AppAuthenticationExperience::emailRegistration);
    rig.signIn(rig.world.session("anon", kSettingsAnon, true));
    EXPECT_EQ(anonymous.row().kind, AccountCardRow::Kind::anonymous);
    EXPECT_TRUE(anonymous.row().showsSignInButton);
    // The identifier is the support digest of the session user's id under the rig's crypto, and it
    // is 64 characters long.
    EXPECT_EQ(account->supportIdentifier(), supportSubjectDigest(kSettingsAnon, rig.world.crypto));
    EXPECT_EQ(account->supportIdentifier()->size(), 64u);
    EXPECT_EQ(account->credentialGeneration(), rig.service->authCredentialGeneration().current());

    // Once the service retires the session, both the row and the identifier disappear, even though
    // nothing signed out.
    rig.service->retireSession();
    EXPECT_EQ(anonymous.row().kind, AccountCardRow::Kind::none) << "a retired session shows no row";
    EXPECT_EQ(account->supportIdentifier(), std::nullopt);
}

TEST_F(SupabaseSettingsAccountTest, AnAutomaticBuildShowsTheAnonymousRowWithoutTheSignInButton) {
    auto& automatic = card(AppAuthenticationExperience::automaticAnonymous);
    rig.signIn(rig.world.session("anon", kSettingsAnon, true));
    EXPECT_EQ(automatic.row().kind, AccountCardRow::Kind::anonymous);
    EXPECT_FALSE(automatic.row().showsSignInButton);
}

TEST_F(SupabaseSettingsAccountTest, AfterAFailedSendReopeningTheSheetStartsAFreshFlowAndTheNextSendArrives) {
    auto& signInCard = card(AppAuthenticationExperience::emailRegistration);
    rig.signIn(rig.world.session("anon", kSettingsAnon, true));
    // From an anonymous session the code goes out with the address attached to it: that one send fails.
    rig.updateSteps.push_back({std::chrono::milliseconds(0),
                               std::make_exception_ptr(HostedBackendAuthError(
                                   HostedBackendAuthErrorCode::transportFailed, "no answer from the auth backend"))});
    // The scripted transport failure is consumed by this first send, which leaves the flow in the
    // failed phase.
    signInCard.signIn();
    send("anna@example.com");
    ASSERT_EQ(rig.otp().phase, AccountEmailOTPState::Phase::failed);
    state().accountEmailSheetDismissed(); // "Закрыть"

    signInCard.signIn();
    // Because the flow had failed, opening the sheet again resets it to idle rather than showing
    // the error.
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::idle()) << "the sheet offers the e-mail stage again";
    send("anna@example.com");
    // One request belongs to the failed send and one to the new send, whether each went out as an
    // update or as a code request.
    EXPECT_EQ(rig.updates.size() + rig.codeRequests.size(), 2u);
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::codeSent("anna@example.com"));

    // A pending code survives reopening: it can still be entered.
    state().accountEmailSheetDismissed();
    // A code-sent flow is not reset on reopening, and the service still holds the pending code.
    signInCard.signIn();
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::codeSent("anna@example.com"));
    EXPECT_TRUE(rig.service->pendingAccountEmailOTP().has_value());
}

TEST_F(SupabaseSettingsAccountTest, AVerifiedNamedAccountShowsTheEmailRowWithItsActions) {
    auto& named = card(AppAuthenticationExperience::emailRegistration);
    AuthSession session = rig.named("anna", kSettingsAnna, "anna@example.com");
    AuthUserIdentity identity{.userID = kSettingsAnna, .provider = "email", .identityData = {}};
    // The identity's address differs from the signed-in address only in letter case. The row still
    // treats it as the verified identity and shows the state's address.
    identity.identityData = platform::PropertyValue::Dictionary{{"email", platform::PropertyValue("Anna@Example.com")}};
    session.user.identities = std::vector<AuthUserIdentity>{identity};
    rig.signIn(session);
    rig.service->state() = SupabaseAuthState::signedIn("anna@example.com");
    // The session is set to idle because sign-out is enabled only while no dictation runs.
    this->session.published_.state = DictationSessionState::idle();
    const AccountCardRow row = named.row();
    EXPECT_EQ(row.kind, AccountCardRow::Kind::email);
    EXPECT_EQ(row.email, "anna@example.com");
    EXPECT_TRUE(row.showsEmailActions);
    EXPECT_TRUE(row.signOutEnabled);
}

} // namespace
} // namespace orvane
