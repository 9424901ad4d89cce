/*
 * Tests the bookkeeping that decides when SupabaseAuthService hands out the current scoped
 * credential: credential generation, auth operations, readmission after verification, email OTP
 * attempts and retirement. AdmittedService builds a service whose stored and active sessions agree
 * and whose credential identity has been observed, the state in which currentScopedCredential
 * returns the session's token. Each test then disturbs one piece: the clock, the generation, the
 * stored session, an OTP verification or the published user. It checks whether the credential is
 * hidden or handed out again.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "tests/orvane/account/SupabaseAuthServiceFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

const platform::Uuid kBookkeepingUser = *platform::Uuid::parse("33333333-2222-4333-8444-555555555555");

// A service with a live, stored, admitted session.
struct AdmittedService {
    testsupport::SupabaseAuthServiceWorld world;
    // world is declared above, so it is constructed before service is made from it.
    std::shared_ptr<SupabaseAuthService> service = world.make(AppAuthenticationExperience::emailRegistration);
    AuthSession live = world.session("anna", kBookkeepingUser, false);

    // Stores, installs and observes the same session, giving every test the same admitted starting
    // state.
    AdmittedService() {
        world.storedSession = live;
        service->installActiveSession(live);
        service->observeCredentialIdentity(live.accessToken, false);
    }
};

TEST(SupabaseAuthServiceBookkeeping, AnAdmittedLiveSessionIsHandedOutWithTheGenerationReadFirst) {
    AdmittedService admitted;
    const auto credential = admitted.service->currentScopedCredential();
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->accessToken, admitted.live.accessToken);
    // The credential carries the generation that was current when it was read, and capturing its
    // identity with that token and generation succeeds.
    EXPECT_EQ(credential->credentialGeneration, admitted.service->authCredentialGeneration().current());
    EXPECT_TRUE(admitted.service->captureCredentialIdentity(credential->accessToken, credential->credentialGeneration));
}

TEST(SupabaseAuthServiceBookkeeping, AnExpiredSnapshotIsNeverHandedOut) {
    AdmittedService admitted;
    // An hour of virtual time is enough for the snapshot to count as expired, so it is withheld.
    admitted.world.time.advance(std::chrono::hours(1));
    EXPECT_FALSE(admitted.service->currentScopedCredential());
}

TEST(SupabaseAuthServiceBookkeeping, AnAccountChangeHidesTheCredentialUntilItIsReadmitted) {
    AdmittedService admitted;
    const std::uint64_t before = admitted.service->authCredentialGeneration().current();
    // Starting an auth operation returns operation number 1 and raises the credential generation
    // by one, which hides the credential.
    const std::uint64_t operation = admitted.service->beginAuthOperation();
    EXPECT_EQ(operation, 1u);
    EXPECT_EQ(admitted.service->authCredentialGeneration().current(), before + 1);
    EXPECT_FALSE(admitted.service->currentScopedCredential());

    admitted.service->readmitCredentialAfterVerification(before); // an older generation changes nothing
    EXPECT_FALSE(admitted.service->currentScopedCredential());
    // Readmitting with the generation that is now current lets the credential out again.
    admitted.service->readmitCredentialAfterVerification(before + 1);
    EXPECT_TRUE(admitted.service->currentScopedCredential());
}

TEST(SupabaseAuthServiceBookkeeping, ASnapshotThatNoLongerReadsBackIsNotReadmitted) {
    AdmittedService admitted;
    // Deletes the stored session, so the snapshot no longer reads back from storage.
    admitted.world.storedSession.reset();
    const std::uint64_t generation =
        (admitted.service->beginAuthOperation(), admitted.service->authCredentialGeneration().current());
    admitted.service->readmitCredentialAfterVerification(generation);
    // The failed readmission leaves observation unblocked but clears the identity, so nothing is
    // handed out.
    EXPECT_FALSE(admitted.service->authCredentialGeneration().isObservationBlocked());
    EXPECT_FALSE(admitted.service->authCredentialGeneration().identity());
    EXPECT_FALSE(admitted.service->currentScopedCredential());
}

TEST(SupabaseAuthServiceBookkeeping, AResetDuringVerificationKeepsTheCredentialHiddenUntilTheVerificationFinishes) {
    AdmittedService admitted;
    auto& service = *admitted.service;
    const std::uint64_t attempt = service.beginAccountEmailOTPAttempt();
    const std::uint64_t authGeneration = service.beginAuthOperation();
    // Records an OTP verification in flight, tied to this attempt, the auth operation and the
    // current generation; while it exists the credential stays hidden.
    service.activeOTPVerification() = SupabaseAuthService::ActiveOTPVerification{
        attempt, authGeneration, service.authCredentialGeneration().current(), admitted.live};
    EXPECT_FALSE(service.currentScopedCredential());

    service.accountEmailOTPState() = AccountEmailOTPState::verifying("anna@example.com");
    // Reset moves to the next attempt ID and the idle state but keeps the active verification,
    // retagged with the current generation, so the credential stays hidden.
    service.resetAccountEmailOTP();
    EXPECT_EQ(service.accountEmailOTPAttemptID(), attempt + 1);
    EXPECT_FALSE(service.pendingAccountEmailOTP());
    EXPECT_EQ(service.accountEmailOTPState().get(), AccountEmailOTPState::idle());
    ASSERT_TRUE(service.activeOTPVerification());
    EXPECT_EQ(service.activeOTPVerification()->credentialGeneration, service.authCredentialGeneration().current());
    EXPECT_FALSE(service.currentScopedCredential());

    service.finishOTPVerification(attempt, authGeneration + 5); // not this verification
    EXPECT_TRUE(service.activeOTPVerification());
    // Finishing with the matching attempt and auth generation clears the verification and lets the
    // credential out again.
    service.finishOTPVerification(attempt, authGeneration);
    EXPECT_FALSE(service.activeOTPVerification());
    EXPECT_TRUE(service.currentScopedCredential());
}

TEST(SupabaseAuthServiceBookkeeping, ASessionChangeFailsOnlyTheCurrentAttempt) {
    AdmittedService admitted;
    auto& service = *admitted.service;
    const std::uint64_t old = service.beginAccountEmailOTPAttempt();
    const std::uint64_t current = service.beginAccountEmailOTPAttempt();
    service.accountEmailOTPState() = AccountEmailOTPState::codeSent("anna@example.com");

    // A session change reported for an older attempt is ignored: state and attempt ID stay as they
    // were.
    service.failAccountEmailOTPSessionChanged(old, "anna@example.com");
    EXPECT_EQ(service.accountEmailOTPState().get(), AccountEmailOTPState::codeSent("anna@example.com"));
    EXPECT_EQ(service.accountEmailOTPAttemptID(), current);

    // For the current attempt the state becomes failed with the session-changed message, and the
    // attempt ID advances by one.
    service.failAccountEmailOTPSessionChanged(current, "anna@example.com");
    EXPECT_EQ(service.accountEmailOTPState().get(),
              AccountEmailOTPState::failed("anna@example.com", "Сессия изменилась. Запросите новый код."));
    EXPECT_EQ(service.accountEmailOTPAttemptID(), current + 1);
}

TEST(SupabaseAuthServiceBookkeeping, OnlyAConfirmedNamedAddressIsTheAccountsConfirmedEmail) {
    AdmittedService admitted;
    AuthSession session = admitted.live;
    // An address with surrounding spaces and mixed case counts only once confirmed, and then comes
    // back trimmed and lower-cased.
    session.user.email = "  Anna@Example.COM ";
    EXPECT_EQ(admitted.service->confirmedAccountEmail(session), std::nullopt);
    session.user.emailConfirmedAt = std::chrono::system_clock::now();
    EXPECT_EQ(admitted.service->confirmedAccountEmail(session), "anna@example.com");
    // A confirmed value that is not an address, or an anonymous user, gives no confirmed email.
    session.user.email = "not an address";
    EXPECT_EQ(admitted.service->confirmedAccountEmail(session), std::nullopt);
    session.user.email = "anna@example.com";
    session.user.isAnonymous = true;
    EXPECT_EQ(admitted.service->confirmedAccountEmail(session), std::nullopt);
}

TEST(SupabaseAuthServiceBookkeeping, ARetiredOrBlockedServiceHandsOutNothing) {
    AdmittedService retired;
    retired.service->retireSession();
    EXPECT_FALSE(retired.service->currentScopedCredential());

    AdmittedService otherUser;
    // Clearing the published active user ID is enough to hide the credential.
    otherUser.service->publishActiveSessionUserID(std::nullopt);
    EXPECT_FALSE(otherUser.service->currentScopedCredential());
}

} // namespace
} // namespace orvane
