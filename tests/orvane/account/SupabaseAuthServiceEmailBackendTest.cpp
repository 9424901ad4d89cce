/*
 * Exercises the account e-mail code flows of SupabaseAuthService end to end, over the real client
 * and the fake auth backend held by AuthBackendWorld. Each test builds the service with
 * makeOnBackend, may seed and adopt a stored session, and then drives e-mail and code steps as
 * tasks spawned on the world's main executor and pumped until they finish. Codes are read back
 * from what the fake backend mailed, so a verify uses the real code unless a test picks a
 * different one on purpose. Results are checked on the service's state, the stored session and the
 * backend's own records.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "tests/orvane/account/AuthBackendWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::AuthBackendWorld;
using EmailBackendExperience = AppAuthenticationExperience;
using EmailBackendAction = BrowserEmailOTPRequest::Action;

// The e-mail flows of the account session service over the real client and the fake auth backend.
struct EmailBackendWorld : AuthBackendWorld {
    // Assigned by each test after the world is built; step and startSignedIn dereference it, so it
    // must be set before either is called.
    std::shared_ptr<SupabaseAuthService> service;
    // Set only by useChangeTransport; the destructor cancels it when present.
    std::shared_ptr<platform::HttpSession> changeSession;

    // The address change is verified by the service's own transport, pointed at the fake backend.
    void useChangeTransport() {
        platform::HttpSessionConfiguration configuration;
        // Trusting the world's certificate authority lets the TLS connection to the fake backend
        // succeed.
        configuration.trustedCertificatesPem = authority.certificatePem();
        changeSession = factory->makeSession(configuration);
        // Each verification builds a fresh transport from the backend's URL and anon key that
        // sends over changeSession. The lambda captures `this`, so the world must outlive every
        // use the service makes of it.
        operations.emailChangeVerification = [this](std::string email, std::string code, platform::Uuid user,
                                                    std::string target) {
            return verifyChange(AccountEmailChangeTransport(backend.baseURL(), backend.anonKey(),
                                                            AccountEmailChangeTransport::defaultSender(changeSession)),
                                std::move(email), std::move(code), user, std::move(target));
        };
    }

    // The transport is taken by value, so it moves into the coroutine frame and lives for the
    // whole awaited verify, past the end of the expression that built it.
    static concurrency::Task<AccountEmailChangeTransport::Result> verifyChange(AccountEmailChangeTransport transport,
                                                                               std::string email, std::string code,
                                                                               platform::Uuid user,
                                                                               std::string target) {
        co_return co_await transport.verify(std::move(email), std::move(code), user, std::move(target));
    }

    ~EmailBackendWorld() {
        if (changeSession) {
            // Cancels outstanding requests on the change session before the world's backend and
            // authority go away.
            changeSession->invalidateAndCancel();
        }
    }

    // Runs one handleAccountEmailOTPAction and reports its result. If pumping leaves the task
    // unfinished, a failed expectation is recorded and false is returned without reading the
    // result.
    bool step(EmailBackendAction action, bool allowsSwitch = false, bool unified = true) {
        auto handle = concurrency::spawn(
            time.main(), service->handleAccountEmailOTPAction(std::move(action), allowsSwitch, unified, 0, true));
        EXPECT_TRUE(pumpTask(handle));
        return handle.isDone() && handle.get();
    }

    void run(concurrency::Task<void> task) {
        auto handle = concurrency::spawn(time.main(), std::move(task));
        EXPECT_TRUE(pumpTask(handle));
    }

    // When nothing was mailed, a failure naming the address and code type is recorded and a fixed
    // six-digit fallback is returned, so the test goes on to a verify that is expected to fail.
    std::string mailedCode(std::string_view address, std::string_view type) {
        const std::optional<std::string> code = backend.lastCodeMailedTo(address, type);
        EXPECT_TRUE(code) << address << " " << type;
        return code.value_or("000000");
    }

    // A stored, adopted session of `user`, as after an earlier run.
    void startSignedIn(const testsupport::FakeAuthUser& user) {
        const AuthSession session = seedStoredSession(user);
        // An ASSERT inside a helper returns only from the helper, so the calling test keeps
        // running after a failed adoption.
        ASSERT_TRUE(service->adoptSession(session, false));
    }
};

TEST(SupabaseAuthServiceEmailBackend, ANewInstallationLinksAnAddressToItsFreshAnonymousAccount) {
    EmailBackendWorld world;
    world.service = world.makeOnBackend(EmailBackendExperience::buildConfigured);
    // Asked at once: the send waits for the anonymous account being created and links the address to it.
    EXPECT_TRUE(world.step(EmailBackendAction::email("Anna@Example.com")));
    ASSERT_TRUE(world.service->hasAuthenticatedSession());
    const platform::Uuid anonymousID = *world.service->activeSessionUserID().get();
    ASSERT_TRUE(world.service->pendingAccountEmailOTP());
    EXPECT_EQ(world.service->pendingAccountEmailOTP()->originalUserID, anonymousID);

    // The code type is email_change, not email, because the address is attached to the existing
    // anonymous user instead of signing in.
    EXPECT_TRUE(world.step(EmailBackendAction::code(world.mailedCode("anna@example.com", "email_change"))));
    EXPECT_EQ(world.service->accountEmailOTPState().get(), AccountEmailOTPState::verified("anna@example.com"));
    EXPECT_EQ(world.service->state().get(), SupabaseAuthState::signedIn("anna@example.com"));
    // The user ID stays that of the anonymous account: linking keeps the account and only gives it
    // an address.
    EXPECT_EQ(world.service->activeSessionUserID().get(), anonymousID);
    EXPECT_FALSE(world.service->hasAnonymousSession());
    ASSERT_TRUE(world.stored());
    EXPECT_EQ(world.stored()->user.id, anonymousID);
    EXPECT_EQ(world.service->activeSessionSnapshot(), world.stored());
    EXPECT_TRUE(world.service->currentScopedCredential());
}

TEST(SupabaseAuthServiceEmailBackend, AnAddressOfAnotherAccountSignsInToThatAccountInstead) {
    EmailBackendWorld world;
    // This user already owns the address before the service starts, which forces the conflict.
    const testsupport::FakeAuthUser boris = world.backend.addUser(false, "boris@example.com");
    world.service = world.makeOnBackend(EmailBackendExperience::emailRegistration, false);
    const testsupport::FakeAuthUser anonymous = world.backend.addUser(true);
    world.startSignedIn(anonymous);

    EXPECT_TRUE(world.step(EmailBackendAction::email("boris@example.com")));
    // Linking the address fails with a conflict, so the step falls back to signing in to the
    // account that owns it while the anonymous session is held as the pending original.
    EXPECT_TRUE(world.log.contains("account_email_conflict_fallback"));
    EXPECT_TRUE(world.service->hasPendingOriginalSession());
    // The fallback uses a sign-in code, so it is mailed with type email.
    EXPECT_TRUE(world.step(EmailBackendAction::code(world.mailedCode("boris@example.com", "email"))));
    EXPECT_EQ(world.service->activeSessionUserID().get(), boris.id);
    EXPECT_EQ(world.service->state().get(), SupabaseAuthState::signedIn("boris@example.com"));
    ASSERT_TRUE(world.stored());
    EXPECT_EQ(world.stored()->user.id, boris.id);
}

TEST(SupabaseAuthServiceEmailBackend, AWrongCodeDuringASwitchKeepsTheLiveAccountAndTheRightOneStillWorks) {
    EmailBackendWorld world;
    world.backend.addUser(false, "boris@example.com");
    world.service = world.makeOnBackend(EmailBackendExperience::emailRegistration, false);
    const testsupport::FakeAuthUser anonymous = world.backend.addUser(true);
    world.startSignedIn(anonymous);
    const std::optional<AuthSession> original = world.stored();

    // existingEmail goes to the existing account directly, without first trying to link.
    EXPECT_TRUE(world.step(EmailBackendAction::existingEmail("boris@example.com")));
    const std::string code = world.mailedCode("boris@example.com", "email");
    // The code is chosen to differ from the mailed one in every case, so the verify is certain to
    // be rejected.
    EXPECT_FALSE(world.step(EmailBackendAction::code(code == "111111" ? "222222" : "111111")));
    EXPECT_TRUE(world.service->accountEmailOTPDefiniteCodeRejection());
    EXPECT_EQ(world.service->accountEmailOTPState().get(),
              AccountEmailOTPState::failed("boris@example.com", "Код неверный или уже истёк. Запросите новый."));
    EXPECT_TRUE(world.log.contains("existing_account_switch_live_session_restored"));
    // After the rejection both the live snapshot and the stored session equal the original
    // anonymous session.
    EXPECT_EQ(world.service->activeSessionSnapshot(), original);
    EXPECT_EQ(world.stored(), original);

    // The pending attempt survives the rejection, so the real code still completes the switch.
    EXPECT_TRUE(world.step(EmailBackendAction::code(code)));
    EXPECT_EQ(world.service->state().get(), SupabaseAuthState::signedIn("boris@example.com"));
}

TEST(SupabaseAuthServiceEmailBackend, WithoutASessionACodeCreatesAndSignsInTheAccount) {
    EmailBackendWorld world;
    world.service = world.makeOnBackend(EmailBackendExperience::emailRegistration, false);
    EXPECT_TRUE(world.step(EmailBackendAction::email("new.user@example.com")));
    EXPECT_TRUE(world.step(EmailBackendAction::code(world.mailedCode("new.user@example.com", "email"))));
    // The account exists on the backend only after the code is verified; its ID must be the one
    // now active.
    const std::optional<testsupport::FakeAuthUser> created = world.backend.userWithEmail("new.user@example.com");
    ASSERT_TRUE(created);
    EXPECT_EQ(world.service->activeSessionUserID().get(), created->id);
    EXPECT_EQ(world.service->state().get(), SupabaseAuthState::signedIn("new.user@example.com"));
}

TEST(SupabaseAuthServiceEmailBackend, ANamedAccountChangesItsAddressWithACodeFromEachAddress) {
    EmailBackendWorld world;
    world.useChangeTransport();
    // With secure change on, the backend needs a code from the new address and then one from the
    // old address.
    world.backend.setSecureEmailChange(true);
    const testsupport::FakeAuthUser anna = world.backend.addUser(false, "old@example.com");
    world.service = world.makeOnBackend(EmailBackendExperience::emailRegistration, false);
    world.startSignedIn(anna);

    world.run(world.service->sendAccountEmailOTP("new@example.com"));
    ASSERT_EQ(world.service->accountEmailOTPState().get(), AccountEmailOTPState::codeSent("new@example.com"));
    ASSERT_TRUE(world.service->pendingAccountEmailOTP());
    EXPECT_EQ(world.service->pendingAccountEmailOTP()->previousEmail, "old@example.com");

    world.run(world.service->verifyAccountEmailOTP(world.mailedCode("new@example.com", "email_change")));
    // After the first code the flow waits for the code sent to the old address.
    EXPECT_EQ(world.service->accountEmailOTPState().get(), AccountEmailOTPState::codeSent("old@example.com"));
    world.run(world.service->verifyAccountEmailOTP(world.mailedCode("old@example.com", "email_change")));
    EXPECT_EQ(world.service->accountEmailOTPState().get(), AccountEmailOTPState::verified("new@example.com"));
    EXPECT_EQ(world.service->state().get(), SupabaseAuthState::signedIn("new@example.com"));
    EXPECT_EQ(world.service->activeSessionUserID().get(), anna.id);
    ASSERT_TRUE(world.stored());
    EXPECT_EQ(world.stored()->user.email, "new@example.com");
    // The backend now maps the new address to the same user ID, so the account was changed, not
    // replaced.
    EXPECT_EQ(world.backend.userWithEmail("new@example.com")->id, anna.id);
}

TEST(SupabaseAuthServiceEmailBackend, AnAddressChangeWithoutAnInjectedTransportIsRefusedForAnOutsideClient) {
    EmailBackendWorld world;
    const testsupport::FakeAuthUser anna = world.backend.addUser(false, "old@example.com");
    world.service = world.makeOnBackend(EmailBackendExperience::emailRegistration, false);
    world.startSignedIn(anna);
    // Without useChangeTransport no verification operation is injected.
    EXPECT_TRUE(world.service->emailChangeRequiresInjectedTransport());
    world.run(world.service->sendAccountEmailOTP("new@example.com"));
    world.run(world.service->verifyAccountEmailOTP(world.mailedCode("new@example.com", "email_change")));
    EXPECT_EQ(world.service->accountEmailOTPState().get(),
              AccountEmailOTPState::failed("new@example.com",
                                           "Не удалось подтвердить смену почты. Проверьте состояние аккаунта."));
    EXPECT_EQ(world.service->state().get(), SupabaseAuthState::signedIn("old@example.com"));
    // The backend's verify endpoint never received a request, so the failure came from the service
    // before any call.
    EXPECT_EQ(world.backend.requestCount("/auth/v1/verify"), 0u);
}

} // namespace
} // namespace orvane
