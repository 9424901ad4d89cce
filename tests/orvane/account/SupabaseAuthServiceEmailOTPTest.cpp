/*
 * Unit tests for the send side of SupabaseAuthService's account e-mail code flow, run on
 * EmailOTPServiceRig, which records code requests, address updates and verifications and lets a
 * test script a delay and a failure for each request. Tests start service coroutines with
 * rig.start, move the fake clock or call settle to finish them, and then inspect the code state,
 * the pending record, the attempt ID and the log. They cover which backend call each kind of
 * session leads to, later sends superseding earlier ones, conflicts and the fallback to an
 * existing account, channel-policy gates, and live sessions that change while a request is in
 * flight.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "orvane/account/HostedBackendAuthError.h"
#include "tests/orvane/account/EmailOTPServiceRig.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::EmailOTPServiceRig;
using testsupport::EmailOTPStep;
using SendExperience = AppAuthenticationExperience;
using SendPhase = AccountEmailOTPState::Phase;
using SendAction = BrowserEmailOTPRequest::Action;

// Three fixed user IDs keep the anonymous, named and unrelated users apart; the literals parse, so
// the dereference holds.
const platform::Uuid kSendAnon = *platform::Uuid::parse("44444444-aaaa-4bbb-8ccc-000000000001");
const platform::Uuid kSendAnna = *platform::Uuid::parse("44444444-aaaa-4bbb-8ccc-000000000002");
const platform::Uuid kSendOther = *platform::Uuid::parse("44444444-aaaa-4bbb-8ccc-000000000003");

// Compared verbatim with the service's failure messages.
constexpr std::string_view kSendSessionChanged = "Сессия изменилась. Запросите новый код.";
constexpr std::string_view kSendUnsafeSwitch = "Текущий аккаунт нельзя безопасно переключить.";
const std::string kSendConflictText =
    "Эта почта уже связана с другим аккаунтом. Текущий аккаунт сохранён; для переноса напишите support@orvane.invalid.";

// A refused request carrying a 422 email_exists refusal; the tests below expect the service to
// report it as an e-mail conflict.
std::exception_ptr sendConflict() {
    return std::make_exception_ptr(
        HostedBackendAuthError(HostedBackendAuthErrorCode::requestRefused, "A user with this email already exists",
                               HostedBackendAuthRefusal{422, "email_exists", "A user with this email already exists",
                                                        R"({"code":422,"error_code":"email_exists"})"}));
}

// A transport failure with no refusal attached, so it is not a conflict.
std::exception_ptr sendOutage() {
    return std::make_exception_ptr(
        HostedBackendAuthError(HostedBackendAuthErrorCode::transportFailed, "no answer from the auth backend"));
}

// Returns only whether the send finished once settled; the task's result is not read.
bool runSend(EmailOTPServiceRig& rig, std::string email) {
    auto handle = rig.start(rig.service->sendAccountEmailOTP(std::move(email)));
    rig.settle();
    return handle.isDone();
}

// Defaults match the unified step with no switch allowed; attempt ID 0 and true are passed through
// as they stand.
bool runAction(EmailOTPServiceRig& rig, SendAction action, bool allowsSwitch = false, bool unified = true) {
    auto handle =
        rig.start(rig.service->handleAccountEmailOTPAction(std::move(action), allowsSwitch, unified, 0, true));
    rig.settle();
    EXPECT_TRUE(handle.isDone());
    return handle.get();
}

TEST(SupabaseAuthServiceEmailOTP, WithoutASessionTheCodeSignsInAndMayCreateTheAccount) {
    EmailOTPServiceRig rig;
    rig.make();
    // Surrounding spaces, the trailing newline and upper case are all removed before the request,
    // as the next checks show.
    ASSERT_TRUE(runSend(rig, "  Anna@Example.COM\n"));
    ASSERT_EQ(rig.codeRequests.size(), 1u);
    EXPECT_EQ(rig.codeRequests[0].email, "anna@example.com");
    // With no session, the code request may create the user.
    EXPECT_TRUE(rig.codeRequests[0].shouldCreateUser);
    EXPECT_TRUE(rig.updates.empty());
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::codeSent("anna@example.com"));
    const auto& pending = rig.service->pendingAccountEmailOTP();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->mode, AccountEmailOTPMode::signIn);
    // A sign-in without a session has no original user or session to return to.
    EXPECT_FALSE(pending->originalUserID);
    EXPECT_FALSE(pending->originalSession);
    EXPECT_EQ(pending->attemptID, rig.service->accountEmailOTPAttemptID());
    EXPECT_EQ(pending->confirmationEmail, "anna@example.com");
    EXPECT_TRUE(rig.world.log.contains("account_email_otp_sent"));
}

TEST(SupabaseAuthServiceEmailOTP, AnAnonymousAccountGetsTheAddressLinked) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kSendAnon, true));
    ASSERT_TRUE(runSend(rig, "anna@example.com"));
    // An anonymous session is given the address through an update, not a code request.
    EXPECT_TRUE(rig.codeRequests.empty());
    EXPECT_EQ(rig.updates, std::vector<std::string>{"anna@example.com"});
    const auto& pending = rig.service->pendingAccountEmailOTP();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->mode, AccountEmailOTPMode::linkAnonymousIdentity);
    EXPECT_EQ(pending->originalUserID, kSendAnon);
    // An anonymous account had no address before, so no previous e-mail is kept.
    EXPECT_FALSE(pending->previousEmail);
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::codeSent("anna@example.com"));
}

TEST(SupabaseAuthServiceEmailOTP, ANamedAccountChangesItsAddressAndRemembersTheConfirmedOne) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.named("anna", kSendAnna, "Old@Example.com"));
    ASSERT_TRUE(runSend(rig, "new@example.com"));
    const auto& pending = rig.service->pendingAccountEmailOTP();
    ASSERT_TRUE(pending);
    // A named account uses the same mode as an anonymous one but keeps its old address, lowered,
    // as previousEmail.
    EXPECT_EQ(pending->mode, AccountEmailOTPMode::linkAnonymousIdentity);
    EXPECT_EQ(pending->originalUserID, kSendAnna);
    EXPECT_EQ(pending->previousEmail, "old@example.com");
}

TEST(SupabaseAuthServiceEmailOTP, OnlyTheLaterOfTwoQuickSendsCounts) {
    for (const bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails);
        EmailOTPServiceRig rig;
        rig.make();
        // The first request answers after 300 ms and the second after 100 ms. At 150 ms only the
        // second has answered; the first answers at 300 ms, failing or not, and must change
        // nothing.
        rig.requestSteps = {{std::chrono::milliseconds(300), firstFails ? sendOutage() : nullptr},
                            {std::chrono::milliseconds(100), nullptr}};
        auto first = rig.start(rig.service->sendAccountEmailOTP("first@example.com"));
        auto second = rig.start(rig.service->sendAccountEmailOTP("second@example.com"));
        rig.world.time.advance(std::chrono::milliseconds(150));
        EXPECT_EQ(rig.otp(), AccountEmailOTPState::codeSent("second@example.com"));
        rig.settle();
        ASSERT_TRUE(first.isDone() && second.isDone());
        EXPECT_EQ(rig.otp(), AccountEmailOTPState::codeSent("second@example.com"));
        ASSERT_TRUE(rig.service->pendingAccountEmailOTP());
        EXPECT_EQ(rig.service->pendingAccountEmailOTP()->email, "second@example.com");
        // Even the failing first request logs no send failure, because a newer send had replaced
        // it.
        EXPECT_EQ(rig.world.log.count("account_email_otp_send_failed"), 0u);
    }
}

TEST(SupabaseAuthServiceEmailOTP, AConflictForTheSameAnonymousUserIsDefinite) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kSendAnon, true));
    // The update answers at once with the conflict while the same anonymous user is still live.
    rig.updateSteps = {{std::chrono::milliseconds(0), sendConflict()}};
    ASSERT_TRUE(runSend(rig, "taken@example.com"));
    EXPECT_TRUE(rig.service->accountEmailOTPDefiniteEmailConflict());
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("taken@example.com", kSendConflictText));
    EXPECT_FALSE(rig.service->pendingAccountEmailOTP());
    // A definite conflict is logged at error level and leaves no pending code.
    EXPECT_EQ(rig.world.log.last("account_email_otp_send_failed")->level, platform::LogLevel::error);
}

TEST(SupabaseAuthServiceEmailOTP, AConflictAfterTheUserLeftIsNotDefinite) {
    // Cleared without retirement: the flag stays down. Signed out (a retirement): the session-changed failure.
    for (const bool retire : {false, true}) {
        SCOPED_TRACE(retire);
        EmailOTPServiceRig rig;
        rig.make();
        rig.signIn(rig.world.session("anon", kSendAnon, true));
        // The conflict answers at 200 ms, but the session is cleared at 50 ms, before it arrives.
        rig.updateSteps = {{std::chrono::milliseconds(200), sendConflict()}};
        auto send = rig.start(rig.service->sendAccountEmailOTP("taken@example.com"));
        rig.world.time.advance(std::chrono::milliseconds(50));
        if (retire) {
            rig.service->retireSession();
        }
        rig.service->clearActiveSession(true);
        rig.settle();
        ASSERT_TRUE(send.isDone());
        EXPECT_FALSE(rig.service->accountEmailOTPDefiniteEmailConflict());
        // A plain clear still reports the conflict text, only without the definite flag; after a
        // retirement the failure says the session changed.
        EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("taken@example.com", retire ? std::string(kSendSessionChanged)
                                                                                      : kSendConflictText));
    }
}

TEST(SupabaseAuthServiceEmailOTP, AMalformedAddressSupersedesAnEarlierCode) {
    EmailOTPServiceRig rig;
    rig.make();
    // The earlier send answers after 300 ms, well after the malformed one at 10 ms.
    rig.requestSteps = {{std::chrono::milliseconds(300), nullptr}};
    auto earlier = rig.start(rig.service->sendAccountEmailOTP("anna@example.com"));
    rig.world.time.advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(runSend(rig, "anna at example"));
    ASSERT_TRUE(earlier.isDone());
    // The malformed address fails at once without an address, and the earlier send's late answer
    // does not bring back a pending code.
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed(std::nullopt, "Введите корректный адрес почты."));
    EXPECT_FALSE(rig.service->pendingAccountEmailOTP());
}

TEST(SupabaseAuthServiceEmailOTP, ALinkAnsweredByAnotherUserFails) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kSendAnon, true));
    // The update's answer names a different user, so the linked address would belong to someone
    // else.
    rig.updateAnswersUser = kSendOther;
    ASSERT_TRUE(runSend(rig, "anna@example.com"));
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("anna@example.com",
                                                      "Не удалось сохранить текущий аккаунт. Запросите новый код."));
    EXPECT_FALSE(rig.service->pendingAccountEmailOTP());
    // Such a mismatch is a failure but not an e-mail conflict.
    EXPECT_FALSE(rig.service->accountEmailOTPDefiniteEmailConflict());
}

TEST(SupabaseAuthServiceEmailOTP, BuildsWithoutEmailSignInRefuseBeforeAsking) {
    struct GateCase {
        SendExperience experience;
        bool forbidConfiguration;
        bool acceptanceBundle;
        std::string_view message;
        bool logged;
    };
    // The first three gates log the blocked line; the acceptance bundle gives the same text as
    // restoreOnly but logs nothing.
    const GateCase cases[] = {
        {SendExperience::automaticAnonymous, false, false, "В этой сборке вход выполняется автоматически.", true},
        {SendExperience::restoreOnly, false, false,
         "Acceptance requires its existing verified session. Reinstalling or signing up is disabled.", true},
        {SendExperience::emailRegistration, true, false, "Вход недоступен в этой сборке.", true},
        {SendExperience::emailRegistration, false, true,
         "Acceptance requires its existing verified session. Reinstalling or signing up is disabled.", false},
    };
    for (const GateCase& gate : cases) {
        SCOPED_TRACE(gate.message);
        // Both the plain and the existing-account send must be refused by every gate.
        for (const bool existing : {false, true}) {
            EmailOTPServiceRig rig;
            if (gate.acceptanceBundle) {
                rig.world.process.setBundleIdentifier(std::string(kAcceptanceBundleIdentifier));
            }
            // The bundle identifier is set before the service is made, so the acceptance gate is
            // in place from the start.
            rig.service = rig.world.make(gate.experience, BakedClientConfig::ClientAuthMode::jwtOnly, false,
                                         gate.forbidConfiguration);
            auto handle = existing ? rig.start(rig.service->sendExistingAccountEmailOTP("anna@example.com", true))
                                   : rig.start(rig.service->sendAccountEmailOTP("anna@example.com"));
            rig.settle();
            ASSERT_TRUE(handle.isDone());
            EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed(std::nullopt, std::string(gate.message)));
            EXPECT_TRUE(rig.codeRequests.empty());
            // A refusal happens before an attempt begins, so the attempt ID stays at zero.
            EXPECT_EQ(rig.service->accountEmailOTPAttemptID(), 0u);
            const char* line = existing ? "manual_existing_account_otp_blocked_by_channel_policy"
                                        : "manual_email_otp_blocked_by_channel_policy";
            EXPECT_EQ(rig.world.log.contains(line), gate.logged);
        }
    }
}

// ---- The sign-in step handler and the existing-account send.

TEST(SupabaseAuthServiceEmailOTP, TheUnifiedStepLinksAFreeAddressWithoutFallingBack) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kSendAnon, true));
    // A free address is linked through one update with no code request and no fallback.
    EXPECT_TRUE(runAction(rig, SendAction::email("free@example.com")));
    EXPECT_EQ(rig.updates.size(), 1u);
    EXPECT_TRUE(rig.codeRequests.empty());
    EXPECT_FALSE(rig.world.log.contains("account_email_conflict_fallback"));
}

TEST(SupabaseAuthServiceEmailOTP, TheUnifiedStepFallsBackToTheExistingAccountOnAConflict) {
    EmailOTPServiceRig rig;
    rig.make();
    const AuthSession anonymous = rig.world.session("anon", kSendAnon, true);
    rig.signIn(anonymous);
    rig.updateSteps = {{std::chrono::milliseconds(0), sendConflict()}};
    EXPECT_TRUE(runAction(rig, SendAction::email("taken@example.com")));
    EXPECT_TRUE(rig.world.log.contains("account_email_conflict_fallback"));
    ASSERT_EQ(rig.codeRequests.size(), 1u);
    EXPECT_EQ(rig.codeRequests[0].email, "taken@example.com");
    // The fallback code may not create a user: the address is known to belong to an existing
    // account.
    EXPECT_FALSE(rig.codeRequests[0].shouldCreateUser);
    const auto& pending = rig.service->pendingAccountEmailOTP();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->mode, AccountEmailOTPMode::signIn);
    // The anonymous session is kept as the original, to return to if the switch does not complete.
    EXPECT_EQ(pending->originalSession, anonymous);
    EXPECT_TRUE(rig.service->hasPendingOriginalSession());
    // A conflict handled by the fallback is not reported as a definite conflict.
    EXPECT_FALSE(rig.service->accountEmailOTPDefiniteEmailConflict());
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::codeSent("taken@example.com"));
}

TEST(SupabaseAuthServiceEmailOTP, NoFallbackAfterSignOutOrANewerSend) {
    for (const bool newerSend : {false, true}) {
        SCOPED_TRACE(newerSend);
        EmailOTPServiceRig rig;
        rig.make();
        rig.signIn(rig.world.session("anon", kSendAnon, true));
        // The conflict answers at 200 ms; a later code request would take 500 ms.
        rig.updateSteps = {{std::chrono::milliseconds(200), sendConflict()}};
        rig.requestSteps = {{std::chrono::milliseconds(500), nullptr}};
        auto step = rig.start(
            rig.service->handleAccountEmailOTPAction(SendAction::email("taken@example.com"), false, true, 0, true));
        rig.world.time.advance(std::chrono::milliseconds(50));
        if (newerSend) {
            // The newer send reads the conflict flag down, so the old step may not fall back over it.
            (void)rig.start(rig.service->sendExistingAccountEmailOTP("other@example.com", false));
        } else {
            // Clearing the session before the conflict arrives leaves nothing to fall back from.
            rig.service->clearActiveSession(true);
        }
        rig.settle();
        ASSERT_TRUE(step.isDone());
        // With a newer send the one code request is that send's own; the old step adds none. After
        // a clear there is none.
        EXPECT_EQ(rig.codeRequests.size(), newerSend ? 1u : 0u);
        if (!newerSend) {
            EXPECT_FALSE(step.get());
        }
    }
}

TEST(SupabaseAuthServiceEmailOTP, EmailStepsAreRefusedWhileACodeIsPendingAndCodeStepsWithoutOne) {
    EmailOTPServiceRig rig;
    rig.make();
    // A code step with no pending code is refused before any verification.
    EXPECT_FALSE(runAction(rig, SendAction::code("123456")));
    EXPECT_TRUE(rig.verifications.empty());
    ASSERT_TRUE(runSend(rig, "anna@example.com"));
    const std::uint64_t attempt = rig.service->accountEmailOTPAttemptID();
    // While a code is pending, neither kind of e-mail step starts a new request or a new attempt.
    EXPECT_FALSE(runAction(rig, SendAction::email("other@example.com")));
    EXPECT_FALSE(runAction(rig, SendAction::existingEmail("other@example.com")));
    EXPECT_EQ(rig.codeRequests.size(), 1u);
    EXPECT_EQ(rig.service->accountEmailOTPAttemptID(), attempt);
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::codeSent("anna@example.com"));

    auto stale = rig.start(
        rig.service->handleAccountEmailOTPAction(SendAction::code("123456"), false, true, attempt + 1, false));
    rig.settle();
    EXPECT_FALSE(stale.get());
    EXPECT_TRUE(rig.verifications.empty());
}

TEST(SupabaseAuthServiceEmailOTP, ANamedAccountWithoutAVerifiedIdentityMayNotBeSwitched) {
    EmailOTPServiceRig rig;
    rig.make();
    // Confirmed address, no e-mail identity.
    rig.signIn(rig.named("anna", kSendAnna, "anna@example.com")); // confirmed, but no e-mail identity
    ASSERT_TRUE(runSend(rig, "first@example.com"));
    ASSERT_TRUE(rig.service->pendingAccountEmailOTP());
    // This send asks to switch away from an account that cannot be switched safely.
    auto handle = rig.start(rig.service->sendExistingAccountEmailOTP("boris@example.com", true));
    rig.settle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(rig.world.log.contains("existing_account_otp_blocked"));
    EXPECT_FALSE(rig.service->pendingAccountEmailOTP()); // the flow was reset first
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed(std::nullopt, std::string(kSendUnsafeSwitch)));
    EXPECT_TRUE(rig.codeRequests.empty());
}

TEST(SupabaseAuthServiceEmailOTP, AVerifiedNamedAccountMayReachANewAccount) {
    EmailOTPServiceRig rig;
    rig.make();
    AuthSession anna = rig.named("anna", kSendAnna, "anna@example.com");
    platform::PropertyValue::Dictionary data;
    // The identity's address is in mixed case and still counts as verified for the account's own
    // address.
    data.emplace("email", platform::PropertyValue(std::string("Anna@Example.com")));
    anna.user.identities = std::vector<AuthUserIdentity>{{kSendAnna, "email", data}};
    rig.signIn(anna);
    ASSERT_TRUE(rig.service->hasVerifiedEmailIdentity());
    // With true as the second argument, the request here may create the user, unlike the fallback
    // above.
    auto handle = rig.start(rig.service->sendExistingAccountEmailOTP("boris@example.com", true));
    rig.settle();
    ASSERT_TRUE(handle.isDone());
    ASSERT_EQ(rig.codeRequests.size(), 1u);
    EXPECT_TRUE(rig.codeRequests[0].shouldCreateUser);
    ASSERT_TRUE(rig.service->pendingAccountEmailOTP());
    // The verified named session is kept as the original to return to.
    EXPECT_EQ(rig.service->pendingAccountEmailOTP()->originalSession, anna);
    EXPECT_TRUE(rig.world.log.contains("existing_account_email_otp_sent"));
}

TEST(SupabaseAuthServiceEmailOTP, AMalformedAddressForAnExistingAccountKeepsTheEarlierCode) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kSendAnon, true));
    ASSERT_TRUE(runSend(rig, "anna@example.com"));
    const auto before = rig.service->pendingAccountEmailOTP();
    // Unlike the plain send, a malformed existing-account address leaves the earlier pending code
    // and its attempt in place.
    auto handle = rig.start(rig.service->sendExistingAccountEmailOTP("not an address", false));
    rig.settle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed(std::nullopt, "Введите корректный адрес почты."));
    ASSERT_TRUE(rig.service->pendingAccountEmailOTP());
    EXPECT_EQ(rig.service->pendingAccountEmailOTP()->attemptID, before->attemptID);
}

TEST(SupabaseAuthServiceEmailOTP, AnExistingAccountCodeForALiveUserThatChangedFailsInsteadOfHanging) {
    // Without a retirement the live account became another one while the request ran.
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kSendAnon, true));
    // The code request answers after 200 ms; the live user changes at 50 ms.
    rig.requestSteps = {{std::chrono::milliseconds(200), nullptr}};
    auto handle = rig.start(rig.service->sendExistingAccountEmailOTP("boris@example.com", false));
    rig.world.time.advance(std::chrono::milliseconds(50));
    const std::uint64_t attempt = rig.service->accountEmailOTPAttemptID();
    // A different user becomes live while the request runs, without a retirement.
    rig.signIn(rig.world.session("other", kSendOther, true));
    rig.settle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("boris@example.com", std::string(kSendSessionChanged)));
    EXPECT_FALSE(rig.service->pendingAccountEmailOTP());
    // The failure ends the attempt and advances the ID by exactly one, so nothing waits on the
    // stale one.
    EXPECT_EQ(rig.service->accountEmailOTPAttemptID(), attempt + 1);
}

TEST(SupabaseAuthServiceEmailOTP, AnExistingAccountCodeAfterTheAccountGateClosedFailsInsteadOfHanging) {
    // The anonymous session became a named one without a verified identity: the gate no longer holds.
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kSendAnon, true));
    rig.requestSteps = {{std::chrono::milliseconds(200), nullptr}};
    // This send allows the user to be created; the gate checks the live session again when the
    // answer arrives.
    auto handle = rig.start(rig.service->sendExistingAccountEmailOTP("boris@example.com", true));
    rig.world.time.advance(std::chrono::milliseconds(50));
    // Same user ID, but now named with no verified e-mail identity, so the switch gate no longer
    // holds.
    AuthSession named = rig.named("anon", kSendAnon, "anon@example.com");
    rig.signIn(named);
    rig.settle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::failed("boris@example.com", std::string(kSendSessionChanged)));
    EXPECT_FALSE(rig.service->pendingAccountEmailOTP());
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// ---- The sign-in sheet's send.

TEST(SupabaseAuthServiceEmailOTP, TheSheetsSignInRequestSendsOnlyWithoutAPendingCodeAndLogsAConflict) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kSendAnon, true));
    // The sheet's request lowers the address and, for an anonymous session, links it through an
    // update.
    auto first = rig.start(rig.service->requestAccountEmailSignInCode("Free@Example.com"));
    rig.settle();
    ASSERT_TRUE(first.isDone());
    EXPECT_EQ(rig.updates, (std::vector<std::string>{"free@example.com"}));
    EXPECT_EQ(rig.otp(), AccountEmailOTPState::codeSent("free@example.com"));
    EXPECT_FALSE(rig.service->pendingEmailOTPReplacesSession()); // a linked address keeps the account

    // A second request while a code is pending sends nothing.
    auto second = rig.start(rig.service->requestAccountEmailSignInCode("other@example.com"));
    rig.settle();
    EXPECT_EQ(rig.updates.size(), 1u); // the pending code stands
    EXPECT_EQ(rig.service->pendingAccountEmailOTP()->email, "free@example.com");

    // Resetting clears the pending code so the third request may send.
    rig.service->resetAccountEmailOTP();
    rig.updateSteps = {{std::chrono::milliseconds(0), sendConflict()}};
    auto third = rig.start(rig.service->requestAccountEmailSignInCode("taken@example.com"));
    rig.settle();
    EXPECT_TRUE(rig.world.log.contains("account_email_conflict_fallback"));
    // The sheet only logs the conflict fallback; it sends no code to the existing account.
    EXPECT_TRUE(rig.codeRequests.empty()); // only logged: no fallback to the existing account
    EXPECT_EQ(rig.otp().phase, SendPhase::failed);
}

TEST(SupabaseAuthServiceEmailOTP, AnExistingAccountCodeReplacesTheLiveSession) {
    EmailOTPServiceRig rig;
    rig.make();
    rig.signIn(rig.world.session("anon", kSendAnon, true));
    // With no pending code nothing is set to replace the session.
    EXPECT_FALSE(rig.service->pendingEmailOTPReplacesSession());
    auto handle = rig.start(rig.service->sendExistingAccountEmailOTP("anna@example.com", false));
    rig.settle();
    ASSERT_TRUE(handle.isDone());
    // A pending existing-account code replaces the live session once verified, unlike a linked
    // address.
    EXPECT_TRUE(rig.service->pendingEmailOTPReplacesSession());
}

} // namespace
} // namespace orvane
