// Verification of an e-mailed code by the account session service and the completion of the sign-in: the new
// session is stored, read back, adopted and only then published. A failed switch to another account puts the live
// session back, or retires it when the stored session is no longer that account.

#include "orvane/account/AccountEmailFailureMessage.h"
#include "orvane/account/AnonymousIdentityLinkError.h"
#include "orvane/account/HostedBackendAuthClient.h"
#include "orvane/account/HostedBackendAuthError.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/records/UnicodeText.h"
#include "platform/network/HttpError.h"

namespace orvane {
namespace {

using VerifyExperience = AppAuthenticationExperience;

// This is the error code thrown through HttpError::urlLoading when neither an injected operation
// nor a client can do the backend step.
constexpr int kVerifyUserAuthenticationRequiredCode = -1013;
// Shown when verifyAccountEmailOTP runs without a pending code request.
constexpr std::string_view kRequestCodeFirstMessage = "Сначала запросите новый код.";
// Shown when a second verification starts while one is still active.
constexpr std::string_view kVerificationRunningMessage = "Дождитесь завершения текущей проверки.";
// This is the quarantine source for a stored session left behind by a verification that did not
// complete.
constexpr std::string_view kStalePostimageSource = "otp_verification_stale_postimage";

// Only the automatic and restore-only experiences have their own refusal text. emailRegistration
// and buildConfigured get the general message, which also covers an invalid runtime configuration.
std::string_view verifyBlockedMessage(VerifyExperience experience) {
    switch (experience) {
    case VerifyExperience::automaticAnonymous:
        return "В этой сборке вход выполняется автоматически.";
    case VerifyExperience::restoreOnly:
        return SupabaseAuthService::kAcceptanceSessionRequiredMessage;
    case VerifyExperience::emailRegistration:
    case VerifyExperience::buildConfigured:
        break;
    }
    return "Вход недоступен в этой сборке.";
}

// Produces log text from a captured failure. Non-standard exceptions yield "unknown error". The
// pointer must not be null, since rethrowing a null exception_ptr is undefined.
std::string verifyFailureDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

// The account the code was for must be named, not anonymous, and carry the requested address.
void requireRequestedAddress(const AuthUser& user, std::string_view email) {
    // Only the account's address is lowercased, so callers must pass an e-mail that is already
    // lowercase, or every check fails.
    if (user.isAnonymous || !user.email || unicode::lowercased(*user.email) != email) {
        throw AnonymousIdentityLinkError(AnonymousIdentityLinkErrorCode::callbackStillAnonymous);
    }
}

// Two sessions match on user ID and both tokens. Expiry and other fields are not compared.
bool sameSession(const AuthSession& a, const AuthSession& b) {
    return a.user.id == b.user.id && a.accessToken == b.accessToken && a.refreshToken == b.refreshToken;
}

} // namespace

// ---- Completion steps.

void SupabaseAuthService::publishTerminalSignInState(const SupabaseAuthState& newState, std::uint64_t generation) {
    // A newer auth operation has begun, so this outcome is dropped and the state is left alone.
    if (generation != authOperationGeneration_.current()) {
        logger_.info("sign_in_terminal_ignored_stale", {{"gen", generation}});
        return;
    }
    // Any outcome other than signedIn clears the credential identity, so routing does not keep a
    // token from the abandoned attempt.
    if (newState.phase != SupabaseAuthState::Phase::signedIn) {
        authCredentialGeneration_.observe(std::nullopt, true);
    }
    state_ = newState;
    // A retirement lingering from the attempt is cleaned up once the state is terminal.
    if (sessionIsRetired_ && newState.phase != SupabaseAuthState::Phase::signingIn) {
        (void)cleanUpRetiredSession();
    }
}

// Reports stale, storageVerificationFailed, adoptionRefused, or stored. The state is published
// only on the last path.
SupabaseAuthService::SignedInStoreOutcome SupabaseAuthService::storeSignedInSessionReporting(const AuthSession& session,
                                                                                             std::uint64_t generation) {
    if (generation != authOperationGeneration_.current()) {
        logger_.info("sign_in_session_ignored_stale", {{"gen", generation}});
        return SignedInStoreOutcome::stale;
    }
    // If the session cannot be read back from storage, it is retired by user ID, cleared, and
    // shown as failed. Storage is never trusted without that check.
    if (!verifyStoredSession(session)) {
        retireSession(session.user.id);
        clearActiveSession(true);
        state_ = SupabaseAuthState::failed(std::string(kSessionNotStoredSecurelyMessage));
        (void)cleanUpRetiredSession();
        logger_.error("sign_in_session_rejected",
                      {{"reason", "storage_verification_failed", platform::Privacy::publicValue}});
        return SignedInStoreOutcome::storageVerificationFailed;
    }
    // An explicit sign-in lifts a retirement.
    if (!adoptSession(session, true)) {
        return SignedInStoreOutcome::adoptionRefused;
    }
    publishTerminalSignInState(SupabaseAuthState::signedIn(session.user.email), generation);
    // The generation is checked again because publishing may have ignored the state as stale.
    // Callers must not treat that case as stored.
    return generation == authOperationGeneration_.current() ? SignedInStoreOutcome::stored
                                                            : SignedInStoreOutcome::stale;
}

// Callers that need only success use this wrapper. Stale, refused, and unverifiable outcomes all
// give false.
bool SupabaseAuthService::storeSignedInSession(const AuthSession& session, std::uint64_t generation) {
    return storeSignedInSessionReporting(session, generation) == SignedInStoreOutcome::stored;
}

concurrency::Task<void>
SupabaseAuthService::reconcileVerificationPostimage(std::optional<AuthSession> preVerificationSession) {
    // If the session from before verification still verifies, storage was not replaced and nothing
    // needs reconciling.
    if (preVerificationSession && verifyStoredSession(*preVerificationSession)) {
        co_return;
    }
    std::optional<AuthSession> resolved;
    try {
        // A failed lookup counts as nothing stored.
        resolved = co_await resolveSessionWithJournal();
    } catch (...) {
        // Nothing resolvable is stored: nothing to reconcile.
    }
    if (!resolved) {
        co_return;
    }
    // Storage holds exactly the live, verified snapshot. Otherwise the stored session was never
    // adopted and is quarantined.
    if (activeSessionSnapshot_ && verifyStoredSession(*activeSessionSnapshot_) &&
        sameSession(*activeSessionSnapshot_, *resolved)) {
        co_return;
    }
    quarantineRetiredSessionEvent(*resolved, kStalePostimageSource);
}

// ---- Backend steps.

concurrency::Task<AuthSession> SupabaseAuthService::verifyEmailOTPWithBackend(std::string email, std::string code,
                                                                              AccountEmailOTPMode mode) {
    // An injected operation takes precedence over the client.
    if (operations_.verifyEmailOTP) {
        co_return co_await operations_.verifyEmailOTP(std::move(email), std::move(code), mode);
    }
    if (!client_) {
        throw platform::HttpError::urlLoading(kVerifyUserAuthenticationRequiredCode, "no hosted-backend client");
    }
    // signIn mode verifies as an e-mail code. Every other mode verifies as an e-mail change.
    const EmailOTPVerificationType type =
        mode == AccountEmailOTPMode::signIn ? EmailOTPVerificationType::email : EmailOTPVerificationType::emailChange;
    EmailOTPVerification answer = co_await client_->verifyEmailOTP(std::move(email), std::move(code), type);
    // A verification answer without a session cannot complete a sign-in, so it is turned into an
    // error.
    if (!answer.session) {
        throw OTPVerificationSessionMissingError();
    }
    co_return std::move(*answer.session);
}

concurrency::Task<AccountEmailChangeTransport::Result>
SupabaseAuthService::verifyEmailChange(std::string confirmationEmail, std::string code, platform::Uuid userID,
                                       std::string targetEmail) {
    if (operations_.emailChangeVerification) {
        co_return co_await operations_.emailChangeVerification(std::move(confirmationEmail), std::move(code), userID,
                                                               std::move(targetEmail));
    }
    // A build that requires an injected transport fails as misconfigured instead of building a
    // live one.
    if (emailChangeRequiresInjectedTransport_) {
        throw AccountEmailChangeTransport::Failure(AccountEmailChangeTransport::FailureCode::invalidConfiguration);
    }
    // A live transport is built for each call from the hosted-backend settings and the shared HTTP
    // session.
    const AccountEmailChangeTransport transport =
        AccountEmailChangeTransport::live(authenticationExperience_ == VerifyExperience::emailRegistration,
                                          AccountEmailChangeConfiguration{hostedBackendURL_, defaultHostedBackendURL_,
                                                                          websiteURL_, hostedBackendAnonKey_},
                                          emailChangeHttpSession_);
    co_return co_await transport.verify(std::move(confirmationEmail), std::move(code), userID, std::move(targetEmail));
}

concurrency::Task<void> SupabaseAuthService::putEmailChangeSession(AuthSession session) {
    // An injected adopter takes precedence. Otherwise the client's setSession result is discarded,
    // and only a thrown error counts.
    if (operations_.adoptEmailChangeSession) {
        co_await operations_.adoptEmailChangeSession(std::move(session));
        co_return;
    }
    if (!client_) {
        throw platform::HttpError::urlLoading(kVerifyUserAuthenticationRequiredCode, "no hosted-backend client");
    }
    (void)co_await client_->setSession(session.accessToken, session.refreshToken);
}

// ---- Verification.

bool SupabaseAuthService::isVerificationCurrent(const PendingAccountEmailOTP& attempt, std::uint64_t generation) const {
    // A verification stays current only while four things hold: no newer auth operation, the same
    // pending attempt in both places, and no session retirement since the code was requested. For
    // example, requesting a new code changes attemptID.
    return authOperationGeneration_.current() == generation && pendingAccountEmailOTP_ &&
           pendingAccountEmailOTP_->attemptID == attempt.attemptID && accountEmailOTPAttemptID_ == attempt.attemptID &&
           sessionRetirementGeneration_ == attempt.retirementGeneration;
}

concurrency::Task<void> SupabaseAuthService::endStaleVerification(const PendingAccountEmailOTP& attempt,
                                                                  const ActiveOTPVerification& verification) {
    // A stale verification still reconciles storage, because its backend call may have stored a
    // session that nobody adopted.
    co_await reconcileVerificationPostimage(verification.preVerificationSession);
    // If a retirement happened since the request, the user is told the session changed.
    if (sessionRetirementGeneration_ != attempt.retirementGeneration) {
        failAccountEmailOTPSessionChanged(attempt.attemptID, attempt.email);
    }
    // Every stale path finishes the verification, which releases activeOTPVerification_.
    finishOTPVerification(attempt.attemptID, verification.authGeneration);
}

concurrency::Task<void> SupabaseAuthService::verifyAccountEmailOTP(std::string code) {
    assertOnMain();
    // The flag is cleared first, so only this attempt's failure can set it.
    accountEmailOTPDefiniteCodeRejection_ = false;
    if (!allowsEmailCodeSignIn(authenticationExperience_) || !runtimeConfigurationIsValid_) {
        // A blocked verification also drops any pending request, so no code stays usable.
        pendingAccountEmailOTP_.reset();
        accountEmailOTPState_ =
            AccountEmailOTPState::failed(std::nullopt, std::string(verifyBlockedMessage(authenticationExperience_)));
        logger_.error("manual_email_otp_verify_blocked_by_channel_policy");
        co_return;
    }
    if (!pendingAccountEmailOTP_) {
        accountEmailOTPState_ = AccountEmailOTPState::failed(std::nullopt, std::string(kRequestCodeFirstMessage));
        co_return;
    }
    if (activeOTPVerification_) {
        accountEmailOTPState_ =
            AccountEmailOTPState::failed(pendingAccountEmailOTP_->email, std::string(kVerificationRunningMessage));
        co_return;
    }
    // The pending request was superseded, so the call returns quietly.
    if (pendingAccountEmailOTP_->attemptID != accountEmailOTPAttemptID_) {
        co_return;
    }
    // The session was reset or retired after the code was requested, so the code no longer fits
    // the account.
    if (pendingAccountEmailOTP_->retirementGeneration != sessionRetirementGeneration_) {
        failAccountEmailOTPSessionChanged(pendingAccountEmailOTP_->attemptID, pendingAccountEmailOTP_->email);
        co_return;
    }
    std::string cleaned;
    try {
        cleaned = validateAccountEmailOTPCode(code);
    } catch (const AccountEmailValidationError& error) {
        accountEmailOTPState_ =
            AccountEmailOTPState::failed(pendingAccountEmailOTP_->email, error.localizedDescription());
        co_return;
    }

    // The attempt is copied because the pending request may be reset or changed during the awaits
    // below.
    const PendingAccountEmailOTP attempt = *pendingAccountEmailOTP_;
    const std::uint64_t generation = beginAuthOperation();
    const ActiveOTPVerification verification{attempt.attemptID, generation, authCredentialGeneration_.current(),
                                             activeSessionSnapshot_};
    // While this is set, handleSessionEvent and refreshAfterForeground stand aside, so the
    // verification alone adopts the session.
    activeOTPVerification_ = verification;
    accountEmailOTPState_ = AccountEmailOTPState::verifying(attempt.confirmationEmail);

    std::optional<AuthSession> verified;
    std::exception_ptr failure;
    try {
        // Both an earlier address and an original user mark an address change. Everything else is
        // a plain code verification.
        if (attempt.previousEmail && attempt.originalUserID) {
            const AccountEmailChangeTransport::Result result =
                co_await verifyEmailChange(attempt.confirmationEmail, cleaned, *attempt.originalUserID, attempt.email);
            // If the operation is no longer current or the account changed, the result is dropped
            // without reconciling.
            if (!isVerificationCurrent(attempt, generation) || activeSessionUserID_.get() != attempt.originalUserID) {
                // A newer operation owns the account state, or the account is another one by now.
                finishOTPVerification(attempt.attemptID, generation);
                co_return;
            }
            // In a two-step change, the first confirmed code must have gone to the new address,
            // and that address must differ from the earlier one. Any other combination makes the
            // outcome uncertain.
            if (result.kind == AccountEmailChangeTransport::Result::Kind::anotherConfirmationRequired) {
                PendingAccountEmailOTP& pending = *pendingAccountEmailOTP_;
                if (pending.confirmationEmail != pending.email || pending.previousEmail == pending.email) {
                    throw AccountEmailChangeTransport::Failure(
                        AccountEmailChangeTransport::FailureCode::outcomeUncertain);
                }
                // The new address is confirmed; the old one confirms next.
                pending.confirmationEmail = *pending.previousEmail;
                accountEmailOTPState_ = AccountEmailOTPState::codeSent(pending.confirmationEmail);
                finishOTPVerification(attempt.attemptID, generation);
                co_return;
            }
            const AuthSession& changed = *result.session;
            // The changed session must belong to the same user, or the subject has changed.
            if (changed.user.id != *attempt.originalUserID) {
                throw AnonymousIdentityLinkError(AnonymousIdentityLinkErrorCode::subjectChanged);
            }
            requireRequestedAddress(changed.user, attempt.email);
            // The client holds the changed session before it is stored and adopted below.
            co_await putEmailChangeSession(changed);
            verified = changed;
        } else {
            verified = co_await verifyEmailOTPWithBackend(attempt.confirmationEmail, cleaned, attempt.mode);
        }
        // Identity checks run only while the verification is current. A stale result goes to
        // endStaleVerification after the try.
        if (isVerificationCurrent(attempt, generation)) {
            if (attempt.originalUserID && verified->user.id != *attempt.originalUserID) {
                throw AnonymousIdentityLinkError(AnonymousIdentityLinkErrorCode::subjectChanged);
            }
            requireRequestedAddress(verified->user, attempt.email);
        }
    } catch (...) {
        // The exception is captured here because co_await cannot appear inside a handler, and
        // failVerification must await.
        failure = std::current_exception();
    }
    if (failure) {
        co_await failVerification(failure, attempt, verification);
        co_return;
    }
    if (!isVerificationCurrent(attempt, generation)) {
        co_await endStaleVerification(attempt, verification);
        co_return;
    }

    const SignedInStoreOutcome stored = storeSignedInSessionReporting(*verified, generation);
    // Only a stored session consumes the pending request and reports the address as verified.
    if (stored == SignedInStoreOutcome::stored) {
        pendingAccountEmailOTP_.reset();
        accountEmailOTPState_ = AccountEmailOTPState::verified(attempt.email);
        logger_.info("account_email_otp_verified", {{"mode", accountEmailOTPModeName(attempt.mode)}});
        finishOTPVerification(attempt.attemptID, generation);
        co_return;
    }
    // ++accountEmailOTPAttemptID_ invalidates the spent attempt, so a later verify call with this
    // attempt cannot pass.
    if (stored == SignedInStoreOutcome::storageVerificationFailed && accountEmailOTPAttemptID_ == attempt.attemptID) {
        // The session was retired and cleared; the code is spent. Leaving "verifying" would strand the sheet.
        pendingAccountEmailOTP_.reset();
        ++accountEmailOTPAttemptID_;
        accountEmailOTPState_ =
            AccountEmailOTPState::failed(attempt.confirmationEmail, std::string(kSessionNotStoredSecurelyMessage));
    }
    // Stale, refused, or unstorable outcomes reconcile storage before finishing.
    co_await reconcileVerificationPostimage(verification.preVerificationSession);
    finishOTPVerification(attempt.attemptID, generation);
}

concurrency::Task<void> SupabaseAuthService::failVerification(std::exception_ptr failure,
                                                              PendingAccountEmailOTP attempt,
                                                              ActiveOTPVerification verification) {
    const std::uint64_t generation = verification.authGeneration;
    // A verification that went stale is handled like a stale success: reconcile, then finish.
    if (!isVerificationCurrent(attempt, generation)) {
        co_await endStaleVerification(attempt, verification);
        co_return;
    }
    const std::optional<AuthSession>& pre = verification.preVerificationSession;
    // A failed switch away from an existing account first tries to put that account back.
    if (attempt.originalSession) {
        co_await restoreLiveSessionAfterFailedSwitch(*attempt.originalSession, attempt.attemptID, generation,
                                                     verification.credentialGeneration, attempt.retirementGeneration,
                                                     pre);
    } else if (!pre || !verifyStoredSession(*pre)) {
        co_await reconcileVerificationPostimage(pre);
        if (authCredentialGeneration_.current() == verification.credentialGeneration) {
            authCredentialGeneration_.observe(std::nullopt, true);
        }
    } else {
        // The pre-verification session is still the stored one: its credential is admitted again.
        observeCredentialIdentity(pre->accessToken, true);
    }

    // The awaits above may have let a newer operation or attempt take over. That one owns the
    // visible state, so this only finishes.
    if (authOperationGeneration_.current() != generation || !pendingAccountEmailOTP_ ||
        pendingAccountEmailOTP_->attemptID != attempt.attemptID || accountEmailOTPAttemptID_ != attempt.attemptID) {
        finishOTPVerification(attempt.attemptID, generation);
        co_return;
    }

    // The live user is set only for an authenticated, unretired session.
    const std::optional<platform::Uuid> liveUser =
        hasAuthenticatedSession_ && !sessionIsRetired_ ? activeSessionUserID_.get() : std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const HostedBackendAuthError& refusal) {
        if (refusal.backendCode() == "otp_expired" && (refusal.httpStatus() == 400 || refusal.httpStatus() == 403)) {
            // For otp_expired with status 400 or 403, the rejection is definite only if the live
            // account is still the pre-verification one, or, with no pre-verification session, if
            // there is no live session.
            accountEmailOTPDefiniteCodeRejection_ =
                pre ? liveUser == pre->user.id : !(hasAuthenticatedSession_ && !sessionIsRetired_);
        }
    } catch (const AccountEmailChangeTransport::Failure& changeFailure) {
        // A rejected address change is definite only when the live account is still the one that
        // asked.
        if (changeFailure.code() == AccountEmailChangeTransport::FailureCode::rejected && pre &&
            liveUser == pre->user.id) {
            accountEmailOTPDefiniteCodeRejection_ = true;
        }
    } catch (...) {
    }

    // The failure is shown against the address the code was sent to.
    accountEmailOTPState_ = AccountEmailOTPState::failed(pendingAccountEmailOTP_->confirmationEmail,
                                                         accountEmailFailureMessage(failure, supportEmail_));
    logger_.error("account_email_otp_verify_failed", {{"error", verifyFailureDescription(failure)}});
    finishOTPVerification(attempt.attemptID, generation);
}

// ---- Existing-account switch.

concurrency::Task<void> SupabaseAuthService::restoreLiveSessionAfterFailedSwitch(
    AuthSession originalSession, std::uint64_t attemptID, std::uint64_t generation, std::uint64_t credentialGeneration,
    std::uint64_t retirementGeneration, std::optional<AuthSession> preVerificationSession) {
    std::optional<AuthSession> stored;
    try {
        // A failed lookup counts as no stored session.
        stored = co_await resolveSessionWithJournal();
    } catch (...) {
        // Counts as no stored session.
    }
    // The attempt, operation, and retirement generations must all still match, or another flow
    // owns the account state.
    const bool current = pendingAccountEmailOTP_ && pendingAccountEmailOTP_->attemptID == attemptID &&
                         accountEmailOTPAttemptID_ == attemptID && authOperationGeneration_.current() == generation &&
                         sessionRetirementGeneration_ == retirementGeneration;
    if (!current) {
        // A superseded switch only reconciles storage, and clears the credential identity if it is
        // still the one from the attempt's start.
        co_await reconcileVerificationPostimage(std::move(preVerificationSession));
        if (authCredentialGeneration_.current() == credentialGeneration) {
            authCredentialGeneration_.observe(std::nullopt, true);
        }
        co_return;
    }
    // Storage still holds the original account, so it is adopted field by field as the live
    // session again, without adoptSession.
    if (stored && stored->user.id == originalSession.user.id && verifyStoredSession(*stored)) {
        observeCredentialIdentity(stored->accessToken, true);
        hasAuthenticatedSession_ = true;
        hasAnonymousSession_ = stored->user.isAnonymous;
        publishActiveSessionUserID(stored->user.id);
        activeSessionSnapshot_ = stored;
        state_ =
            stored->user.isAnonymous ? SupabaseAuthState::signedOut() : SupabaseAuthState::signedIn(stored->user.email);
        logger_.info("existing_account_switch_live_session_restored");
        co_return;
    }
    // Storage no longer holds the original account, so it is retired and cleared instead of being
    // shown as live.
    retireSession(originalSession.user.id);
    clearActiveSession(true);
    state_ = SupabaseAuthState::signedOut();
    (void)cleanUpRetiredSession();
    logger_.error("existing_account_switch_restore_rejected_postimage_changed");
}

} // namespace orvane
