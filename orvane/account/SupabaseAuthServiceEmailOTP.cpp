// Sending of e-mail one-time codes by the account session service: the plain send (link the address to the live
// account, or sign in to its owner), the send for another existing account, and the sign-in step handler that
// falls back from the one to the other on a definite address conflict.

#include "concurrency/Cancellation.h"
#include "orvane/account/AccountEmailFailureMessage.h"
#include "orvane/account/AnonymousIdentityLinkError.h"
#include "orvane/account/HostedBackendAuthClient.h"
#include "orvane/account/SupabaseAuthService.h"
#include "platform/network/HttpError.h"

namespace orvane {
namespace {

using SendExperience = AppAuthenticationExperience;

constexpr int kSendUserAuthenticationRequiredCode = -1013;
constexpr std::string_view kAutomaticSignInOnlyMessage = "В этой сборке вход выполняется автоматически.";
constexpr std::string_view kSignInUnavailableMessage = "Вход недоступен в этой сборке.";
constexpr std::string_view kAccountSwitchUnsafeMessage = "Текущий аккаунт нельзя безопасно переключить.";

// Automatic and restore-only experiences get their own messages. Email registration,
// build-configured and any other value fall through to the general unavailable message.
std::string_view emailCodeBlockedMessage(SendExperience experience) {
    switch (experience) {
    case SendExperience::automaticAnonymous:
        return kAutomaticSignInOnlyMessage;
    case SendExperience::restoreOnly:
        return SupabaseAuthService::kAcceptanceSessionRequiredMessage;
    case SendExperience::emailRegistration:
    case SendExperience::buildConfigured:
        break;
    }
    return kSignInUnavailableMessage;
}

// Same conversion as the other helpers in this file: the what() text, or "unknown error".
std::string sendFailureDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

// Marked noreturn because it always throws, so the request helpers need no path after the call.
[[noreturn]] void failWithoutClient() {
    throw platform::HttpError::urlLoading(kSendUserAuthenticationRequiredCode, "no hosted-backend client");
}

} // namespace

// If the experience disallows code sign-in or the runtime configuration is invalid, the flow fails
// with the experience's message and the given line is logged. When isNotAcceptanceBuild_ is false,
// the flow fails with the acceptance message and nothing is logged. Neither failure carries an
// address.
bool SupabaseAuthService::passesEmailCodeSendGates(std::string_view blockedLine) {
    if (!allowsEmailCodeSignIn(authenticationExperience_) || !runtimeConfigurationIsValid_) {
        accountEmailOTPState_ =
            AccountEmailOTPState::failed(std::nullopt, std::string(emailCodeBlockedMessage(authenticationExperience_)));
        logger_.error(blockedLine);
        return false;
    }
    if (!isNotAcceptanceBuild_) {
        accountEmailOTPState_ =
            AccountEmailOTPState::failed(std::nullopt, std::string(kAcceptanceSessionRequiredMessage));
        return false;
    }
    return true;
}

// Uses the injected operation when present, otherwise the client; with neither, it throws.
concurrency::Task<void> SupabaseAuthService::requestEmailOTP(std::string email, bool shouldCreateUser) {
    if (operations_.signInWithEmailOTP) {
        co_await operations_.signInWithEmailOTP(std::move(email), shouldCreateUser);
        co_return;
    }
    if (!client_) {
        failWithoutClient();
    }
    co_await client_->signInWithEmailOTP(std::move(email), shouldCreateUser);
}

// Same order as requestEmailOTP, returning the user the backend reports after the update.
concurrency::Task<AuthUser> SupabaseAuthService::requestEmailUpdate(std::string email) {
    if (operations_.updateUserEmail) {
        co_return co_await operations_.updateUserEmail(std::move(email));
    }
    if (!client_) {
        failWithoutClient();
    }
    co_return co_await client_->updateUserEmail(std::move(email));
}

// The conflict flag is cleared first, because requestAccountEmailSignInCode and
// handleAccountEmailOTPAction read it after this returns. A flag left over from an earlier send
// would otherwise trigger a fallback.
concurrency::Task<void> SupabaseAuthService::sendAccountEmailOTP(std::string email) {
    assertOnMain();
    accountEmailOTPDefiniteEmailConflict_ = false;
    if (!passesEmailCodeSendGates("manual_email_otp_blocked_by_channel_policy")) {
        co_return;
    }
    // Each later beginAccountEmailOTPAttempt supersedes this attempt. Its results are then dropped
    // at the checks below.
    const std::uint64_t attempt = beginAccountEmailOTPAttempt();
    const std::uint64_t retirementGeneration = sessionRetirementGeneration_;
    std::string address;
    try {
        address = normalizeAccountEmail(email);
    } catch (const AccountEmailValidationError& error) {
        // The attempt taken above stays current without a pending code: an earlier code is superseded.
        accountEmailOTPState_ = AccountEmailOTPState::failed(std::nullopt, error.localizedDescription());
        co_return;
    }
    accountEmailOTPState_ = AccountEmailOTPState::sending(address);

    // An anonymous account being created right now is the one the address is linked to.
    if (const concurrency::TaskHandle<void> bootstrap = anonymousBootstrapTask_; bootstrap.isValid()) {
        co_await bootstrap.finished();
    }
    // After the bootstrap wait, cancellation or a newer attempt ends the send silently. A changed
    // generation fails it as a session change.
    if (concurrency::isCancelled() || accountEmailOTPAttemptID_ != attempt) {
        co_return;
    }
    if (sessionRetirementGeneration_ != retirementGeneration) {
        failAccountEmailOTPSessionChanged(attempt, address);
        co_return;
    }

    // The principal and the previous confirmed email are taken now, so later checks compare
    // against the session as it was when the send began.
    const std::optional<platform::Uuid> principal = activeSessionUserID_.get();
    const std::optional<std::string> previousEmail =
        activeSessionSnapshot_ ? confirmedAccountEmail(*activeSessionSnapshot_) : std::nullopt;
    // A live, unretired session with a published id gets its address linked through an email
    // update. With no such session, a sign-in code is requested and the user may be created.
    const AccountEmailOTPMode mode = hasAuthenticatedSession_ && !sessionIsRetired_ && principal
                                         ? AccountEmailOTPMode::linkAnonymousIdentity
                                         : AccountEmailOTPMode::signIn;

    std::exception_ptr failure;
    try {
        if (mode == AccountEmailOTPMode::linkAnonymousIdentity) {
            const AuthUser updated = co_await requestEmailUpdate(address);
            // An update that answers for a different user id is turned into a subjectChanged link
            // error and handled like any other failure.
            if (updated.id != *principal) {
                throw AnonymousIdentityLinkError(AnonymousIdentityLinkErrorCode::subjectChanged);
            }
        } else {
            co_await requestEmailOTP(address, true);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // The send suspended, so the same attempt and generation checks are repeated before anything
    // is recorded.
    if (!failure) {
        if (concurrency::isCancelled() || accountEmailOTPAttemptID_ != attempt) {
            co_return;
        }
        if (sessionRetirementGeneration_ != retirementGeneration) {
            failAccountEmailOTPSessionChanged(attempt, address);
            co_return;
        }
        // The principal is kept only in link mode. Unlike the existing-account send, no original
        // session is stored, and the previous confirmed email is carried.
        pendingAccountEmailOTP_ = PendingAccountEmailOTP{
            attempt,       address,
            mode,          mode == AccountEmailOTPMode::linkAnonymousIdentity ? principal : std::nullopt,
            std::nullopt,  retirementGeneration,
            previousEmail, address,
        };
        accountEmailOTPState_ = AccountEmailOTPState::codeSent(address);
        logger_.info("account_email_otp_sent", {{"mode", accountEmailOTPModeName(mode)}});
        co_return;
    }

    if (accountEmailOTPAttemptID_ != attempt) {
        co_return;
    }
    if (sessionRetirementGeneration_ != retirementGeneration) {
        failAccountEmailOTPSessionChanged(attempt, address);
        co_return;
    }
    // The flag is set only when the error is an address conflict and the same principal is still
    // live. For example, an anonymous user A sends an address already taken, and A is still
    // active: the flag becomes true, which lets the unified handler fall back to the
    // existing-account send.
    const bool knownConflict = isAccountEmailConflict(failure);
    const bool samePrincipal =
        principal && hasAuthenticatedSession_ && !sessionIsRetired_ && activeSessionUserID_.get() == principal;
    if (knownConflict && samePrincipal) {
        accountEmailOTPDefiniteEmailConflict_ = true;
    }
    // Clearing the pending code makes the code step refuse until a new code is sent.
    pendingAccountEmailOTP_.reset();
    accountEmailOTPState_ = AccountEmailOTPState::failed(address, accountEmailFailureMessage(failure, supportEmail_));
    logger_.error("account_email_otp_send_failed", {{"known_conflict", knownConflict},
                                                    {"same_principal", samePrincipal},
                                                    {"error", sendFailureDescription(failure)}});
}

concurrency::Task<void> SupabaseAuthService::requestAccountEmailSignInCode(std::string email) {
    assertOnMain();
    // Refuses while a code is pending. On a conflict it only logs, and does not fall back itself.
    if (pendingAccountEmailOTP_) {
        co_return;
    }
    co_await sendAccountEmailOTP(std::move(email));
    if (accountEmailOTPDefiniteEmailConflict_) {
        logger_.info("account_email_conflict_fallback",
                     {{"unified", false}, {"pending_code", pendingAccountEmailOTP_.has_value()}});
    }
}

// Holds for an anonymous session, or for a verified email identity when switching between named
// accounts is allowed.
bool SupabaseAuthService::existingAccountGateHolds(bool allowsNamedAccountSwitch) const {
    return hasAnonymousSession_ || (allowsNamedAccountSwitch && hasVerifiedEmailIdentity());
}

void SupabaseAuthService::blockExistingAccountSend() {
    logger_.error("existing_account_otp_blocked",
                  {{"anonymous", hasAnonymousSession_}, {"session_present", activeSessionSnapshot_.has_value()}});
    resetAccountEmailOTP();
    accountEmailOTPState_ = AccountEmailOTPState::failed(std::nullopt, std::string(kAccountSwitchUnsafeMessage));
}

concurrency::Task<void> SupabaseAuthService::sendExistingAccountEmailOTP(std::string email,
                                                                         bool allowsNamedAccountSwitch) {
    assertOnMain();
    accountEmailOTPDefiniteEmailConflict_ = false;
    if (!passesEmailCodeSendGates("manual_existing_account_otp_blocked_by_channel_policy")) {
        co_return;
    }
    // A snapshot is required because the session the code would replace is copied from it.
    if (!existingAccountGateHolds(allowsNamedAccountSwitch) || !activeSessionSnapshot_) {
        blockExistingAccountSend();
        co_return;
    }
    // The copy is taken before any suspension, so the checks after the send compare against the
    // identity from before the send.
    const AuthSession originalSession = *activeSessionSnapshot_;
    std::string address;
    try {
        address = normalizeAccountEmail(email);
    } catch (const AccountEmailValidationError& error) {
        // No attempt has been taken: an earlier pending code stays usable.
        accountEmailOTPState_ = AccountEmailOTPState::failed(std::nullopt, error.localizedDescription());
        co_return;
    }
    const std::uint64_t attempt = beginAccountEmailOTPAttempt();
    const std::uint64_t retirementGeneration = sessionRetirementGeneration_;
    accountEmailOTPState_ = AccountEmailOTPState::sending(address);
    // An anonymous session only reaches existing accounts; a verified named account may also reach a new one.
    const bool shouldCreateUser = allowsNamedAccountSwitch && !originalSession.user.isAnonymous;

    std::exception_ptr failure;
    try {
        co_await requestEmailOTP(address, shouldCreateUser);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        if (concurrency::isCancelled() || accountEmailOTPAttemptID_ != attempt) {
            co_return;
        }
        // The account the code would replace is gone or another one by now: recording the code would switch away
        // from a session nobody asked to leave, and leaving "sending" would strand the sheet.
        if (sessionRetirementGeneration_ != retirementGeneration ||
            !existingAccountGateHolds(allowsNamedAccountSwitch) ||
            activeSessionUserID_.get() != originalSession.user.id) {
            failAccountEmailOTPSessionChanged(attempt, address);
            co_return;
        }
        // A sign-in with no principal that stores the original session and no previous email.
        pendingAccountEmailOTP_ = PendingAccountEmailOTP{
            attempt,      address, AccountEmailOTPMode::signIn, std::nullopt, originalSession, retirementGeneration,
            std::nullopt, address,
        };
        accountEmailOTPState_ = AccountEmailOTPState::codeSent(address);
        logger_.info("existing_account_email_otp_sent");
        co_return;
    }

    if (accountEmailOTPAttemptID_ != attempt) {
        co_return;
    }
    if (sessionRetirementGeneration_ != retirementGeneration) {
        failAccountEmailOTPSessionChanged(attempt, address);
        co_return;
    }
    // Unlike the plain send, a failure here never sets the conflict flag.
    pendingAccountEmailOTP_.reset();
    accountEmailOTPState_ = AccountEmailOTPState::failed(address, accountEmailFailureMessage(failure, supportEmail_));
    logger_.error("existing_account_email_otp_send_failed", {{"error", sendFailureDescription(failure)}});
}

// A stale expected attempt is refused unless ignoresAttemptCheck is set. The email actions report
// true only when they end with a code sent, and the code action only when it ends verified.
concurrency::Task<bool> SupabaseAuthService::handleAccountEmailOTPAction(BrowserEmailOTPRequest::Action action,
                                                                         bool allowsNamedAccountSwitch,
                                                                         bool unifiedSignIn,
                                                                         std::uint64_t expectedAttemptID,
                                                                         bool ignoresAttemptCheck) {
    assertOnMain();
    using Kind = BrowserEmailOTPRequest::Action::Kind;
    if (!ignoresAttemptCheck && accountEmailOTPAttemptID_ != expectedAttemptID) {
        co_return false;
    }
    switch (action.kind) {
    case Kind::email:
        if (pendingAccountEmailOTP_) {
            co_return false; // a code is pending: the caller resets the flow before asking again
        }
        // With no live session, the plain send signs in or creates an account. A live session
        // outside unified sign-in, or a named one, uses the existing-account send. A unified
        // anonymous session first tries linking, then may fall back.
        if (!hasAuthenticatedSession_ || sessionIsRetired_) {
            co_await sendAccountEmailOTP(action.text);
        } else if (!unifiedSignIn || !hasAnonymousSession_) {
            co_await sendExistingAccountEmailOTP(action.text, allowsNamedAccountSwitch);
        } else {
            const std::optional<platform::Uuid> principalBefore = activeSessionUserID_.get();
            const std::uint64_t attemptBefore = accountEmailOTPAttemptID_;
            co_await sendAccountEmailOTP(action.text);
            // The inner send takes exactly one attempt id. For example, 7 before and 8 after means
            // it was the latest. If the send stopped at its gates no id was taken, so it stays 7,
            // and 9 means another send took over; both give false.
            const bool currentAttempt = accountEmailOTPAttemptID_ == attemptBefore + 1;
            if (accountEmailOTPDefiniteEmailConflict_) {
                logger_.info("account_email_conflict_fallback",
                             {{"unified", unifiedSignIn},
                              {"current_attempt", currentAttempt},
                              {"pending_code", pendingAccountEmailOTP_.has_value()}});
            }
            const std::optional<platform::Uuid> livePrincipal =
                hasAuthenticatedSession_ && !sessionIsRetired_ ? activeSessionUserID_.get() : std::nullopt;
            // The fallback runs only on a definite conflict, with the same live principal, on the
            // latest attempt, and with no code pending.
            if (unifiedSignIn && accountEmailOTPDefiniteEmailConflict_ && livePrincipal == principalBefore &&
                currentAttempt && !pendingAccountEmailOTP_) {
                co_await sendExistingAccountEmailOTP(action.text, allowsNamedAccountSwitch);
            }
        }
        break;
    case Kind::existingEmail:
        if (pendingAccountEmailOTP_) {
            co_return false;
        }
        co_await sendExistingAccountEmailOTP(action.text, allowsNamedAccountSwitch);
        break;
    case Kind::code: {
        if (!pendingAccountEmailOTP_) {
            co_return false;
        }
        const AccountEmailOTPState& current = accountEmailOTPState_.get();
        // Verification is refused when the flow is idle or failed before an address was known, as
        // the validation and gate failures leave it.
        if (current.phase == AccountEmailOTPState::Phase::idle ||
            (current.phase == AccountEmailOTPState::Phase::failed && !current.email)) {
            co_return false;
        }
        co_await verifyAccountEmailOTP(action.text);
        co_return accountEmailOTPState_->phase == AccountEmailOTPState::Phase::verified;
    }
    }
    // The email paths report true only when the flow ended with a code sent.
    co_return accountEmailOTPState_->phase == AccountEmailOTPState::Phase::codeSent;
}

} // namespace orvane
