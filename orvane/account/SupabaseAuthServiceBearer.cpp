// Bearer resolution and session adoption of the account session service.

#include "orvane/account/BackendBearerResolver.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/foundation/BackendAccessToken.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"

#include <cassert>

namespace orvane {
namespace {

using BearerExperience = AppAuthenticationExperience;
using BearerMilestone = AutomaticAnonymousBootstrapMilestones::Counter;

// Rethrows the captured failure only to read its text: a std::exception gives its what() message,
// and anything else gives the fixed "unknown error". The one caller in this file passes a failure
// it has already checked is non-null.
std::string bearerErrorDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

// Counts the milestone against the current retirement generation. Callers write a milestone log
// line only when this returns true; other callers ignore the result.
bool SupabaseAuthService::countMilestone(AutomaticAnonymousBootstrapMilestones::Counter counter) {
    return anonymousBootstrapMilestones_.count(counter, sessionRetirementGeneration_);
}

// The issuer an access token must carry is the configured backend URL with "/auth/v1" appended.
// isUsableAutomaticAnonymousSession compares tokens against it.
std::string SupabaseAuthService::expectedTokenIssuer() const {
    return hostedBackendURL_ + "/auth/v1";
}

// All four conditions must hold: the automatic anonymous experience, an anonymous user, a stored
// session that verifies, and a token that is valid now for the expected issuer. The && chain stops
// at the first false. So in any other experience the result is false, and the token check only
// runs for a verified anonymous session.
bool SupabaseAuthService::isUsableAutomaticAnonymousSession(const AuthSession& session) {
    return authenticationExperience_ == BearerExperience::automaticAnonymous && session.user.isAnonymous &&
           verifyStoredSession(session) &&
           isValidBackendAccessToken(session.accessToken, clocks_.wallNow(), expectedTokenIssuer());
}

// Any one missing piece makes this false. The session must be live and not retired, its snapshot
// user must equal the published active user id, and the user must be named. It must also have a
// non-empty email and a confirmation time.
bool SupabaseAuthService::hasConfirmedEmailAccount() const {
    return hasAuthenticatedSession_ && !sessionIsRetired_ && activeSessionSnapshot_ && activeSessionUserID_.get() &&
           *activeSessionUserID_.get() == activeSessionSnapshot_->user.id &&
           !activeSessionSnapshot_->user.isAnonymous && activeSessionSnapshot_->user.email &&
           !activeSessionSnapshot_->user.email->empty() && activeSessionSnapshot_->user.emailConfirmedAt.has_value();
}

// The provider captures only a weak pointer, so a resolver that outlives the service yields
// nullopt and does not keep the service alive. weak_from_this is empty unless a shared_ptr already
// owns the service, which the assert checks.
std::shared_ptr<BackendBearerResolving> SupabaseAuthService::makeBearerResolver() {
    std::weak_ptr<SupabaseAuthService> weak = weak_from_this();
    assert(!weak.expired() && "the service hands out resolvers once it is shared");
    auto provider = [weak]() -> concurrency::Task<std::optional<std::string>> {
        // The pointer is locked again on each call, and the strong reference lasts through the
        // awaited resolution.
        const std::shared_ptr<SupabaseAuthService> service = weak.lock();
        if (!service) {
            co_return std::nullopt;
        }
        co_return co_await service->resolveSession();
    };
    return std::make_shared<BackendBearerResolver>(std::move(provider), clocks_, logger_);
}

// Gives a token only for a snapshot that passes isUsableAutomaticAnonymousSession. Outside the
// automatic anonymous experience it is therefore always nullopt.
std::optional<std::string> SupabaseAuthService::usableSnapshotToken() {
    if (activeSessionSnapshot_ && isUsableAutomaticAnonymousSession(*activeSessionSnapshot_)) {
        return activeSessionSnapshot_->accessToken;
    }
    return std::nullopt;
}

// The gates are checked in a fixed order: an invalid automatic build, a retired session, the
// bootstrap wait, acceptance restore, retirement again, and a pending OTP verification. Only then
// is the session looked up. A failed lookup goes to resolveAfterLookupFailure. A successful one
// goes to resolveLookedUpSession with the generation captured before the await.
concurrency::Task<std::optional<std::string>> SupabaseAuthService::resolveSession() {
    assertOnMain();
    // The strong reference keeps the service alive across the suspensions below, even if its other
    // owners let go meanwhile.
    const std::shared_ptr<SupabaseAuthService> keepAlive = shared_from_this();
    // Every call counts one read, including calls that end with no bearer.
    counters_.add(TavrinIdleActivityCounters::Counter::authTokenReads, 1);
    const bool automatic = authenticationExperience_ == BearerExperience::automaticAnonymous;

    if (automatic && !automaticAnonymousBootstrapAllowed_) {
        logger_.error("bearer_unavailable reason=invalid_automatic_build");
        co_return std::nullopt;
    }
    if (sessionIsRetired_) {
        (void)cleanUpRetiredSession();
        logger_.info("bearer_unavailable reason=session_retired");
        co_return std::nullopt;
    }
    // A bootstrap starts only when none is running. The wait below then covers both a new
    // bootstrap and one already running.
    if (automatic && !hasAuthenticatedSession_ && !anonymousBootstrapTask_.isValid()) {
        startAnonymousBootstrapIfNeeded();
    }
    // Waits on a copy of the handle, because the bootstrap clears anonymousBootstrapTask_ itself
    // when it completes.
    if (const concurrency::TaskHandle<void> bootstrap = anonymousBootstrapTask_; bootstrap.isValid()) {
        co_await bootstrap.finished();
    }

    if (automatic && (!hasAuthenticatedSession_ || sessionIsRetired_)) {
        bool ready = false;
        // A second attempt is allowed only while at most one has run. After one failed attempt the
        // count is 1, so attempt two starts here. After a time-out the count is already 2, so the
        // code goes straight to not-ready.
        if (anonymousBootstrapAttemptCount_ <= 1) {
            startAnonymousBootstrapIfNeeded();
            if (const concurrency::TaskHandle<void> bootstrap = anonymousBootstrapTask_; bootstrap.isValid()) {
                co_await bootstrap.finished();
            }
            ready = hasAuthenticatedSession_ && !sessionIsRetired_;
        }
        if (!ready) {
            if (countMilestone(BearerMilestone::bearerNotReadyObservations)) {
                logger_.info("bearer_unavailable reason=anonymous_bootstrap_not_ready_milestone");
            }
            co_return std::nullopt;
        }
    }
    if (isAcceptanceRestoreOnly_ && !acceptanceSessionIsUsable_) {
        logger_.info("bearer_unavailable reason=acceptance_restore_required");
        co_return std::nullopt;
    }
    // A bootstrap awaited above can end with the session retired, so retirement is checked a
    // second time.
    if (sessionIsRetired_) {
        (void)cleanUpRetiredSession();
        logger_.info("bearer_unavailable reason=session_retired_after_bootstrap");
        co_return std::nullopt;
    }
    if (activeOTPVerification_) {
        logger_.info("bearer_unavailable reason=otp_verification_provisional");
        co_return std::nullopt;
    }

    // The generation is captured before the lookup suspends. resolveLookedUpSession compares it to
    // detect a retirement that happened during the lookup.
    const std::uint64_t generation = sessionRetirementGeneration_;
    std::optional<AuthSession> looked;
    std::exception_ptr failure;
    // Only the exception is stored inside the handler, because co_await is not allowed in a catch
    // block. The failure path is therefore awaited after the try.
    try {
        looked = co_await resolveSessionWithJournal();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_return co_await resolveAfterLookupFailure(failure);
    }
    co_return co_await resolveLookedUpSession(std::move(*looked), generation);
}

// The error is logged only when an authenticated session exists. Automatic builds that allow
// bootstrap then try a recovery and return the recovered snapshot token if it is usable. In
// restore-only acceptance mode the session is marked unusable and cleared, and a failed state is
// published. Every other path returns nullopt.
concurrency::Task<std::optional<std::string>>
SupabaseAuthService::resolveAfterLookupFailure(std::exception_ptr failure) {
    if (hasAuthenticatedSession_) {
        logger_.error("bearer_unavailable reason=resolve_failed", {{"error", bearerErrorDescription(failure)}});
    }
    if (authenticationExperience_ == BearerExperience::automaticAnonymous && automaticAnonymousBootstrapAllowed_) {
        co_await recoverAutomaticAnonymousSession("bearer_refresh_failed");
        if (auto token = usableSnapshotToken()) {
            co_return token;
        }
    }
    if (isAcceptanceRestoreOnly_) {
        acceptanceSessionIsUsable_ = false;
        clearActiveSession(false);
        state_ = SupabaseAuthState::failed(std::string(kAcceptanceSessionRequiredMessage));
    }
    co_return std::nullopt;
}

concurrency::Task<std::optional<std::string>> SupabaseAuthService::resolveLookedUpSession(AuthSession session,
                                                                                          std::uint64_t generation) {
    if (activeOTPVerification_) {
        logger_.info("bearer_unavailable reason=otp_verification_provisional_after_resolve");
        co_return std::nullopt;
    }
    const bool automatic = authenticationExperience_ == BearerExperience::automaticAnonymous;
    // When no active user id is published yet, userMatches is true, so the first lookup accepts
    // any user.
    const bool userMatches = !activeSessionUserID_.get() || *activeSessionUserID_.get() == session.user.id;
    const bool refusedUser = sessionIsRetired_ || retiredSessionUserIDs_.contains(session.user.id);

    // If a retirement happened during the lookup, the result is never returned, even when it
    // matches. It is quarantined only if it is refused, belongs to another user, or is named in an
    // automatic build.
    if (sessionRetirementGeneration_ != generation) {
        if (refusedUser || !userMatches || (automatic && !session.user.isAnonymous)) {
            quarantineRetiredSessionEvent(session, "bearer_generation_changed");
        }
        co_return std::nullopt;
    }
    if (refusedUser || !userMatches || (automatic && !session.user.isAnonymous)) {
        quarantineRetiredSessionEvent(session, "bearer_retired_session");
        co_return std::nullopt;
    }
    // A usable automatic session is adopted and its token is returned below. An unusable one is
    // reset instead, and after any bootstrap that starts has been awaited, only a usable snapshot
    // token comes back.
    if (automatic) {
        if (isUsableAutomaticAnonymousSession(session)) {
            if (!adoptSession(session, false)) {
                co_return std::nullopt;
            }
        } else {
            resetAutomaticAnonymousSession(session, "bearer_unusable_dev_v2_session", verifyStoredSession(session));
            if (const concurrency::TaskHandle<void> bootstrap = anonymousBootstrapTask_; bootstrap.isValid()) {
                co_await bootstrap.finished();
            }
            co_return usableSnapshotToken();
        }
    }
    if (session.accessToken.empty() && hasAuthenticatedSession_) {
        logger_.error("bearer_unavailable reason=empty_token — authenticated session has empty access token");
    }
    // Returned as it is, the empty string included: the bearer resolver's check refuses what must not be sent.
    co_return session.accessToken;
}

// Refusals come first and change no state. A blocked automatic build, a named user in an automatic
// build, or a retired session or user each return false. When clearingRetirement is true, the
// retired session user is accepted again and a new generation begins.
bool SupabaseAuthService::adoptSession(const AuthSession& session, bool clearingRetirement) {
    assertOnMain();
    if (authenticationExperience_ == BearerExperience::automaticAnonymous) {
        if (!automaticAnonymousBootstrapAllowed_) {
            logger_.error("session_adoption_blocked_invalid_automatic_build");
            return false;
        }
        if (!session.user.isAnonymous) {
            quarantineRetiredSessionEvent(session, "session_adoption_named");
            return false;
        }
    }
    if (clearingRetirement) {
        // Raising the generation makes every task that captured the old value stale. For example,
        // resolveLookedUpSession then returns nullopt, and an unforced
        // publishAnonymousBootstrapFailure is dropped.
        ++sessionRetirementGeneration_;
        sessionIsRetired_ = false;
        storeRetiredFlag(false);
        retiredSessionUserIDs_.erase(session.user.id);
    } else if (sessionIsRetired_ || retiredSessionUserIDs_.contains(session.user.id)) {
        quarantineRetiredSessionEvent(session, "session_adoption");
        return false;
    }

    observeCredentialIdentity(session.accessToken, clearingRetirement);
    hasAuthenticatedSession_ = true;
    hasAnonymousSession_ = session.user.isAnonymous;
    // The user id is published only when it changes, so adopting the same user again republishes
    // nothing.
    if (activeSessionUserID_.get() != session.user.id) {
        publishActiveSessionUserID(session.user.id);
    }
    activeSessionSnapshot_ = session;
    recordSupportAuthEvent("session_adopted");

    // A verified automatic session resets the attempt count to 0. A later loss of the session then
    // gets a fresh budget of two attempts.
    if (authenticationExperience_ == BearerExperience::automaticAnonymous && verifyStoredSession(session)) {
        automaticAnonymousRejectedUserIDs_.erase(session.user.id);
        consecutiveAutomaticAnonymousIdentitylessResets_ = 0;
        anonymousBootstrapAttemptCount_ = 0;
    }
    // An anonymous session maps to the signedOut state, and a named one to signedIn with its
    // email.
    const SupabaseAuthState target =
        session.user.isAnonymous ? SupabaseAuthState::signedOut() : SupabaseAuthState::signedIn(session.user.email);
    // The state is left alone while a sign-in is in progress, and is not reassigned when it
    // already equals the target.
    if (state_->phase != SupabaseAuthState::Phase::signingIn && state_.get() != target) {
        state_ = target;
    }
    // The refresh guard starts only on an adoption that clears retirement.
    if (clearingRetirement) {
        startRefreshGuard();
    }
    return true;
}

} // namespace orvane
