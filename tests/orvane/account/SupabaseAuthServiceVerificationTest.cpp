/*
 * Tests the auth service's e-mail one-time-code flow. It covers the normalized request, choosing
 * plain sign-in or anonymous-identity linking, and checks on the account the backend returns. It
 * also covers refusal of overlapping checks, resets that land mid-check, two-code address changes
 * and the classification of expired codes. The rest is failures before the backend is asked,
 * channel policies that block the flow, and switching to another existing account with restore of
 * the live one. EmailOTPServiceRig owns a fixture world and a service and scripts the verify and
 * change answers with delays and errors. It also records each request that reached the backend.
 * requestCode and enterCode start one call and settle virtual time, asserting it finished;
 * requestCode also requires the codeSent phase.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "orvane/account/HostedBackendAuthError.h"
#include "tests/orvane/account/EmailOTPServiceRig.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::EmailOTPServiceRig;
using testsupport::EmailOTPStep;
using VerifyTestExperience = AppAuthenticationExperience;
using ChangeResult = AccountEmailChangeTransport::Result;

const platform::Uuid kVerifyAnon = *platform::Uuid::parse("55555555-aaaa-4bbb-8ccc-000000000001");
const platform::Uuid kVerifyAnna = *platform::Uuid::parse("55555555-aaaa-4bbb-8ccc-000000000002");
const platform::Uuid kVerifyBoris = *platform::Uuid::parse("55555555-aaaa-4bbb-8ccc-000000000003");

constexpr std::string_view kVerifyStorageMessage =
    "The signed-in session could not be stored securely. Please try again.";
constexpr std::string_view kVerifyCodeFailed = "Код неверный или уже истёк. Запросите новый.";

// Builds a requestRefused backend error carrying the given HTTP status and error code; the
// expired-code tests vary only the status.
std::exception_ptr verifyRefusal(int status, std::string code) {
    return std::make_exception_ptr(HostedBackendAuthError(HostedBackendAuthErrorCode::requestRefused,
                                                          "Token has expired or is invalid",
                                                          HostedBackendAuthRefusal{status, code, std::nullopt, {}}));
}

// The ASSERTs here return from the helper only; the calling test keeps running with the failure
// recorded.
void requestCode(EmailOTPServiceRig& rig, std::string email) {
    auto handle = rig.start(rig.service->sendAccountEmailOTP(std::move(email)));
    rig.settle();
    ASSERT_TRUE(handle.isDone());
    ASSERT_EQ(rig.otp().phase, AccountEmailOTPState::Phase::codeSent);
}

void enterCode(EmailOTPServiceRig& rig, std::string code = "123-456") {
    auto handle = rig.start(rig.service->verifyAccountEmailOTP(std::move(code)));
    rig.settle();
    ASSERT_TRUE(handle.isDone());
}

// Anna's account with her e-mail identity, as the backend answers a verified sign-in.
AuthSession verifiedAnna(EmailOTPServiceRig& rig, const platform::Uuid& id = kVerifyAnna,
                         std::string email = "anna@example.com") {
    return rig.named("anna-verified", id, std::move(email));
}

TEST(SupabaseAuthServiceVerification, ACodeSignsInStoresAndPublishesTheAccount) {
    EmailOTPServiceRig rig;
    rig.make();
    requestCode(rig, "Anna@Example.com");
    rig.defaultVerifiedSession = verifiedAnna(rig, kVerifyAnna, "ANNA@example.com");
    enterCode(rig, " 123 456 ");
    ASSERT_EQ(rig.verifications.size(), 1u);
    EXPECT_EQ(rig.verifications[0].email, "anna@example.com");
    EXPECT_EQ(rig.verifications[0].code, "123456");
    EXPECT_EQ(rig.verifications[0].mode, AccountEmailOTPMode::signIn);
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::verified("anna@example.com"));
    EXPECT_EQ(rig.service->state().get(), SupabaseAuthState::signedIn("ANNA@example.com"));
    EXPECT_EQ(rig.service->activeSessionUserID().get(), kVerifyAnna);
    EXPECT_FALSE(rig.service->pendingAccountEmailOTP());
    EXPECT_FALSE(rig.service->activeOTPVerification());
    EXPECT_TRUE(rig.service->currentScopedCredential());
    EXPECT_TRUE(rig.world.log.contains("account_email_otp_verified"));
}

// With an anonymous session live the request uses linkAnonymousIdentity mode, and the user ID is
// unchanged afterwards.
TEST(SupabaseAuthServiceVerification, AnAnonymousAccountKeepsItsIdentityWhenTheAddressIsLinked) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kVerifyAnon, true));
    requestCode(rig, "anna@example.com");
    rig.defaultVerifiedSession = verifiedAnna(rig, kVerifyAnon);
    enterCode(rig);
    EXPECT_EQ(rig.verifications[0].mode, AccountEmailOTPMode::linkAnonymousIdentity);
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::verified("anna@example.com"));
    EXPECT_FALSE(rig.service->hasAnonymousSession());
    EXPECT_EQ(rig.service->activeSessionUserID().get(), kVerifyAnon);
}

// Four mismatching answers: another user ID, still anonymous, a look-alike address, or no address.
// Each fails with the same message, keeps the pending code for a retry and leaves the anonymous
// user published.
TEST(SupabaseAuthServiceVerification, AVerifiedAccountThatIsNotTheRequestedOneFails) {
    struct WrongAccount {
        const char* name;
        platform::Uuid id;
        std::optional<std::string> email;
        bool anonymous;
    };
    const WrongAccount cases[] = {
        {"another subject", kVerifyBoris, "anna@example.com", false},
        {"still anonymous", kVerifyAnon, "anna@example.com", true},
        {"another address", kVerifyAnon, "annа@example.com", false}, // Cyrillic "а"
        {"no address", kVerifyAnon, std::nullopt, false},
    };
    for (const WrongAccount& wrong : cases) {
        SCOPED_TRACE(wrong.name);
        EmailOTPServiceRig rig;
        rig.make();
        rig.signIn(rig.world.session("anon", kVerifyAnon, true));
        requestCode(rig, "anna@example.com");
        AuthSession answered = verifiedAnna(rig, wrong.id);
        answered.user.email = wrong.email;
        answered.user.isAnonymous = wrong.anonymous;
        rig.defaultVerifiedSession = answered;
        rig.storesVerifiedSession = false; // the live session is still the stored one
        enterCode(rig);
        EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed(
                                 "anna@example.com", "Не удалось сохранить текущий аккаунт. Запросите новый код."));
        EXPECT_TRUE(rig.service->pendingAccountEmailOTP()); // the user may try again
        EXPECT_EQ(rig.service->activeSessionUserID().get(), kVerifyAnon);
        EXPECT_TRUE(rig.world.log.contains("account_email_otp_verify_failed"));
        EXPECT_FALSE(rig.service->activeOTPVerification());
    }
}

// The first check is scripted to take 300 ms, and no credential is issued while it runs. The
// second call, made 10 ms later, fails at once with the wait message. Only one request reaches the
// backend, and the first check's success is the final state.
TEST(SupabaseAuthServiceVerification, ASecondCodeWhileTheFirstIsCheckedIsRefused) {
    EmailOTPServiceRig rig;
    rig.make();
    requestCode(rig, "anna@example.com");
    rig.defaultVerifiedSession = verifiedAnna(rig);
    rig.verifyAnswers = {{{std::chrono::milliseconds(300), nullptr}, std::nullopt}};
    auto first = rig.start(rig.service->verifyAccountEmailOTP("123456"));
    rig.world.time.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(rig.service->currentScopedCredential());
    auto second = rig.start(rig.service->verifyAccountEmailOTP("654321"));
    rig.world.time.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("anna@example.com", "Дождитесь завершения текущей проверки."));
    rig.settle();
    ASSERT_TRUE(first.isDone() && second.isDone());
    EXPECT_EQ(rig.verifications.size(), 1u);
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::verified("anna@example.com"));
}

// The reset lands 10 ms into a 300 ms check. The late answer then changes nothing: the state is
// idle, the anonymous snapshot is kept, the service stays signed out and the credential returns.
TEST(SupabaseAuthServiceVerification, AResetWhileVerifyingLeavesTheLateAnswerWithoutEffect) {
    EmailOTPServiceRig rig;
    rig.make();
    const AuthSession anonymous = rig.world.session("anon", kVerifyAnon, true);
    rig.signIn(anonymous);
    requestCode(rig, "anna@example.com");
    rig.defaultVerifiedSession = verifiedAnna(rig, kVerifyAnon);
    rig.storesVerifiedSession = false;
    rig.verifyAnswers = {{{std::chrono::milliseconds(300), nullptr}, std::nullopt}};
    auto verify = rig.start(rig.service->verifyAccountEmailOTP("123456"));
    rig.world.time.advance(std::chrono::milliseconds(10));
    rig.service->resetAccountEmailOTP();
    rig.settle();
    ASSERT_TRUE(verify.isDone());
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::idle());
    EXPECT_FALSE(rig.service->activeOTPVerification());
    EXPECT_EQ(rig.service->activeSessionSnapshot(), anonymous);
    EXPECT_EQ(rig.service->state().get(), SupabaseAuthState::signedOut());
    EXPECT_TRUE(rig.service->currentScopedCredential()); // the untouched credential is admitted again
}

// Unlike the previous test the verified answer is stored, and it belongs to Boris. So the late
// answer leaves a foreign session in storage, and the service quarantines it instead of signing
// in.
TEST(SupabaseAuthServiceVerification, AStaleAnswerThatLeftAForeignSessionStoredQuarantinesIt) {
    EmailOTPServiceRig rig;
    rig.make();
    const AuthSession anonymous = rig.world.session("anon", kVerifyAnon, true);
    rig.signIn(anonymous);
    requestCode(rig, "anna@example.com");
    rig.defaultVerifiedSession = verifiedAnna(rig, kVerifyBoris);
    rig.verifyAnswers = {{{std::chrono::milliseconds(300), nullptr}, std::nullopt}};
    auto verify = rig.start(rig.service->verifyAccountEmailOTP("123456"));
    rig.world.time.advance(std::chrono::milliseconds(10));
    rig.service->resetAccountEmailOTP();
    rig.settle();
    ASSERT_TRUE(verify.isDone());
    EXPECT_TRUE(rig.service->retiredSessionUserIDs().contains(kVerifyBoris));
    EXPECT_TRUE(rig.world.log.contains("retired_session_quarantined"));
    EXPECT_NE(rig.service->state().get(), SupabaseAuthState::signedIn("anna@example.com"));
}

// The first code answers anotherConfirmationRequired, which sends the sheet back to codeSent for
// the old address. The second code completes the change. The change requests go to the new and
// then the old address, no plain verification is made, and the changed session is adopted once.
TEST(SupabaseAuthServiceVerification, ASecureAddressChangeNeedsBothCodes) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.named("anna", kVerifyAnna, "old@example.com"));
    requestCode(rig, "new@example.com");
    AuthSession changed = rig.named("anna-changed", kVerifyAnna, "New@Example.com");
    rig.changeAnswers = {{{}, ChangeResult::anotherConfirmationRequired()}, {{}, ChangeResult::completed(changed)}};

    enterCode(rig, "111111");
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::codeSent("old@example.com"));
    ASSERT_TRUE(rig.service->pendingAccountEmailOTP());
    EXPECT_EQ(rig.service->pendingAccountEmailOTP()->confirmationEmail, "old@example.com");
    EXPECT_FALSE(rig.service->activeOTPVerification());

    enterCode(rig, "222222");
    ASSERT_EQ(rig.changeVerifications.size(), 2u);
    EXPECT_EQ(rig.changeVerifications[0].email, "new@example.com");
    EXPECT_EQ(rig.changeVerifications[1].email, "old@example.com");
    EXPECT_TRUE(rig.verifications.empty());
    EXPECT_EQ(rig.adoptedChangeSessions, std::vector{changed});
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::verified("new@example.com"));
    EXPECT_EQ(rig.service->state().get(), SupabaseAuthState::signedIn("New@Example.com"));
}

// A second "another confirmation" after the old address's code is treated as uncertain: the flow
// fails and no session is adopted.
TEST(SupabaseAuthServiceVerification, ASecondPartialConfirmationForTheOldAddressIsUncertain) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.named("anna", kVerifyAnna, "old@example.com"));
    requestCode(rig, "new@example.com");
    rig.changeAnswers = {{{}, ChangeResult::anotherConfirmationRequired()},
                         {{}, ChangeResult::anotherConfirmationRequired()}};
    enterCode(rig, "111111");
    enterCode(rig, "222222");
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed(
                             "old@example.com", "Не удалось подтвердить смену почты. Проверьте состояние аккаунта."));
    EXPECT_TRUE(rig.adoptedChangeSessions.empty());
}

// Status 400 or 403 with "otp_expired" counts as a definite rejection, 500 does not; the message
// shown is the same either way.
TEST(SupabaseAuthServiceVerification, AnExpiredCodeIsADefiniteRejectionOnlyWhenTheBackendSaidSo) {
    const std::pair<int, bool> cases[] = {{400, true}, {403, true}, {500, false}};
    for (const auto& [status, definite] : cases) {
        SCOPED_TRACE(status);
        EmailOTPServiceRig rig;
        rig.make();
        rig.signIn(rig.world.session("anon", kVerifyAnon, true));
        requestCode(rig, "anna@example.com");
        rig.verifyAnswers = {{{std::chrono::milliseconds(0), verifyRefusal(status, "otp_expired")}, std::nullopt}};
        enterCode(rig);
        EXPECT_EQ(rig.service->accountEmailOTPDefiniteCodeRejection(), definite);
        EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("anna@example.com", std::string(kVerifyCodeFailed)));
        EXPECT_TRUE(rig.service->currentScopedCredential()); // the anonymous credential is back
    }
}

// Storage kept the anonymous session instead of the verified one, so the service fails with the
// storage message and retires the anonymous user. The pending code is dropped and the attempt ID
// moves on by exactly one.
TEST(SupabaseAuthServiceVerification, ASessionThatDoesNotReadBackIsRetiredAndTheSheetLeavesVerifying) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kVerifyAnon, true));
    requestCode(rig, "anna@example.com");
    const std::uint64_t attempt = rig.service->accountEmailOTPAttemptID();
    rig.defaultVerifiedSession = verifiedAnna(rig, kVerifyAnon);
    rig.storesVerifiedSession = false; // the storage kept the anonymous session
    enterCode(rig);
    EXPECT_EQ(rig.service->state().get(), SupabaseAuthState::failed(std::string(kVerifyStorageMessage)));
    EXPECT_TRUE(rig.service->retiredSessionUserIDs().contains(kVerifyAnon));
    EXPECT_FALSE(rig.service->hasAuthenticatedSession());
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("anna@example.com", std::string(kVerifyStorageMessage)));
    EXPECT_FALSE(rig.service->pendingAccountEmailOTP());
    EXPECT_EQ(rig.service->accountEmailOTPAttemptID(), attempt + 1);
    EXPECT_FALSE(rig.service->activeOTPVerification());
    EXPECT_EQ(rig.world.log.last("sign_in_session_rejected")->level, platform::LogLevel::error);
}

// Three refusals with no backend request: no pending code (no address in the state), a five-digit
// code that keeps the pending code, and a retired session that drops it.
TEST(SupabaseAuthServiceVerification, RefusalsBeforeTheBackendIsAsked) {
    EmailOTPServiceRig rig;
    rig.make();
    enterCode(rig);
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed(std::nullopt, "Сначала запросите новый код."));
    requestCode(rig, "anna@example.com");
    enterCode(rig, "12345");
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("anna@example.com", "Введите код из письма."));
    EXPECT_TRUE(rig.service->pendingAccountEmailOTP());
    rig.service->retireSession();
    enterCode(rig);
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("anna@example.com", "Сессия изменилась. Запросите новый код."));
    EXPECT_FALSE(rig.service->pendingAccountEmailOTP());
    EXPECT_TRUE(rig.verifications.empty());
}

TEST(SupabaseAuthServiceVerification, BuildsWithoutEmailSignInRefuseAndDropThePendingCode) {
    const std::pair<VerifyTestExperience, std::string_view> cases[] = {
        {VerifyTestExperience::automaticAnonymous, "В этой сборке вход выполняется автоматически."},
        {VerifyTestExperience::restoreOnly,
         "Acceptance requires its existing verified session. Reinstalling or signing up is disabled."},
    };
    for (const auto& [experience, message] : cases) {
        SCOPED_TRACE(message);
        EmailOTPServiceRig rig;
        rig.make(experience);
        // Installs an empty pending code directly, since these builds are not driven through
        // requestCode here.
        rig.service->pendingAccountEmailOTP() = SupabaseAuthService::PendingAccountEmailOTP{};
        enterCode(rig);
        EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed(std::nullopt, std::string(message)));
        EXPECT_FALSE(rig.service->pendingAccountEmailOTP());
        EXPECT_TRUE(rig.world.log.contains("manual_email_otp_verify_blocked_by_channel_policy"));
    }
}

// ---- Switching to another existing account.

// Anna (named, verified e-mail identity) asks for a code for Boris's account.
void prepareSwitchFromAnna(EmailOTPServiceRig& rig, const AuthSession& anna) {
    // Calls rig.make itself, so callers must pass a rig that has not been made yet.
    rig.make();
    rig.signIn(anna);
    auto handle = rig.start(rig.service->sendExistingAccountEmailOTP("boris@example.com", true));
    rig.settle();
    ASSERT_TRUE(handle.isDone());
    // The switch holds the original session so a failed switch can put it back.
    ASSERT_TRUE(rig.service->hasPendingOriginalSession());
}

// Anna with one "email" identity whose data holds her address.
AuthSession switchableAnna(EmailOTPServiceRig& rig) {
    AuthSession anna = rig.named("anna", kVerifyAnna, "anna@example.com");
    platform::PropertyValue::Dictionary data;
    data.emplace("email", platform::PropertyValue(std::string("anna@example.com")));
    anna.user.identities = std::vector<AuthUserIdentity>{{kVerifyAnna, "email", data}};
    return anna;
}

// A 403 expired code puts the original account back for both kinds of original. An anonymous one
// ends signed out, a named one signed in as Anna. The pending code stays and the credential is
// admitted again.
TEST(SupabaseAuthServiceVerification, AWrongCodeDuringASwitchPutsTheLiveAccountBack) {
    for (const bool anonymous : {false, true}) {
        SCOPED_TRACE(anonymous);
        EmailOTPServiceRig rig;
        const AuthSession original = anonymous ? rig.world.session("anon", kVerifyAnon, true) : switchableAnna(rig);
        prepareSwitchFromAnna(rig, original);
        rig.verifyAnswers = {{{std::chrono::milliseconds(0), verifyRefusal(403, "otp_expired")}, std::nullopt}};
        enterCode(rig);
        EXPECT_TRUE(rig.world.log.contains("existing_account_switch_live_session_restored"));
        EXPECT_EQ(rig.service->activeSessionSnapshot(), original);
        EXPECT_EQ(rig.service->activeSessionUserID().get(), original.user.id);
        EXPECT_EQ(rig.service->state().get(),
                  anonymous ? SupabaseAuthState::signedOut() : SupabaseAuthState::signedIn("anna@example.com"));
        EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("boris@example.com", std::string(kVerifyCodeFailed)));
        EXPECT_TRUE(rig.service->pendingAccountEmailOTP());
        EXPECT_TRUE(rig.service->currentScopedCredential());
    }
}

// A 500 error with Boris left in storage, or nothing stored, means storage no longer matches what
// the switch began with. The restore is refused, Anna is retired and the service ends signed out.
TEST(SupabaseAuthServiceVerification, AFailedSwitchThatLeftAnotherSessionStoredRetiresTheLiveAccount) {
    enum class Stored { another, missing };
    for (const Stored stored : {Stored::another, Stored::missing}) {
        EmailOTPServiceRig rig;
        const AuthSession anna = switchableAnna(rig);
        prepareSwitchFromAnna(rig, anna);
        const AuthSession boris = rig.named("boris", kVerifyBoris, "boris@example.com");
        rig.verifyAnswers = {{{std::chrono::milliseconds(0), verifyRefusal(500, "unexpected_failure")}, boris}};
        if (stored == Stored::another) {
            rig.world.storedSession = boris;
        } else {
            rig.world.storedSession.reset();
        }
        enterCode(rig);
        EXPECT_TRUE(rig.world.log.contains("existing_account_switch_restore_rejected_postimage_changed"));
        EXPECT_TRUE(rig.service->retiredSessionUserIDs().contains(kVerifyAnna));
        EXPECT_FALSE(rig.service->hasAuthenticatedSession());
        EXPECT_EQ(rig.service->state().get(), SupabaseAuthState::signedOut());
        EXPECT_EQ(rig.otp().phase, AccountEmailOTPState::Phase::failed);
    }
}

// On success the published user and the signed-in state move to Boris.
TEST(SupabaseAuthServiceVerification, ASuccessfulSwitchSignsInToTheOtherAccount) {
    EmailOTPServiceRig rig;
    const AuthSession anna = switchableAnna(rig);
    prepareSwitchFromAnna(rig, anna);
    rig.defaultVerifiedSession = rig.named("boris", kVerifyBoris, "boris@example.com");
    enterCode(rig);
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::verified("boris@example.com"));
    EXPECT_EQ(rig.service->activeSessionUserID().get(), kVerifyBoris);
    EXPECT_EQ(rig.service->state().get(), SupabaseAuthState::signedIn("boris@example.com"));
}

// The reset comes 10 ms into a 300 ms answer that would have failed. Neither the restore nor the
// failure is logged, the observation block on the credential generation is lifted, and Anna stays
// the active snapshot.
TEST(SupabaseAuthServiceVerification, ASwitchClosedBeforeTheAnswerOnlyReconcilesAndReleasesTheFence) {
    EmailOTPServiceRig rig;
    const AuthSession anna = switchableAnna(rig);
    prepareSwitchFromAnna(rig, anna);
    rig.verifyAnswers = {{{std::chrono::milliseconds(300), verifyRefusal(403, "otp_expired")}, std::nullopt}};
    auto verify = rig.start(rig.service->verifyAccountEmailOTP("123456"));
    rig.world.time.advance(std::chrono::milliseconds(10));
    rig.service->resetAccountEmailOTP();
    rig.settle();
    ASSERT_TRUE(verify.isDone());
    EXPECT_FALSE(rig.world.log.contains("existing_account_switch_live_session_restored"));
    EXPECT_FALSE(rig.world.log.contains("account_email_otp_verify_failed"));
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::idle());
    EXPECT_FALSE(rig.service->activeOTPVerification());
    EXPECT_FALSE(rig.service->authCredentialGeneration().isObservationBlocked());
    EXPECT_EQ(rig.service->activeSessionSnapshot(), anna);
}

} // namespace
} // namespace orvane
