// Reset of an unusable automatic anonymous session (without looping), recovery after a failed refresh, the start of
// the client's automatic refresh, and the re-check when the application comes to the foreground.

#include "concurrency/Cancellation.h"
#include "concurrency/MainExecutor.h"
#include "orvane/account/HostedBackendAuthClient.h"
#include "orvane/account/SupabaseAuthService.h"

namespace orvane {
namespace {

using RecoveryExperience = AppAuthenticationExperience;

} // namespace

void SupabaseAuthService::resetAutomaticAnonymousSession(const std::optional<AuthSession>& session,
                                                         std::string_view source, bool removeStored) {
    assertOnMain();
    if (authenticationExperience_ != RecoveryExperience::automaticAnonymous) {
        return;
    }
    if (session) {
        // Late events about a session that is no longer stored must not throw away the one that is.
        if (activeSessionSnapshot_ && activeSessionSnapshot_->user.isAnonymous &&
            activeSessionSnapshot_->user.id != session->user.id && verifyStoredSession(*activeSessionSnapshot_) &&
            !verifyStoredSession(*session)) {
            logger_.info("automatic_anonymous_stale_event_ignored", {{"source", source}});
            return;
        }
        if (!verifyStoredSession(*session) && anonymousBootstrapInFlight_) {
            logger_.info("automatic_anonymous_unstored_event_ignored", {{"source", source}});
            return;
        }
        if (!automaticAnonymousRejectedUserIDs_.insert(session->user.id).second) {
            failAutomaticAnonymousResetTerminally("automatic_anonymous_repeated_identity_rejected", source);
            return;
        }
    } else if (++consecutiveAutomaticAnonymousIdentitylessResets_ >= 2) {
        failAutomaticAnonymousResetTerminally("automatic_anonymous_repeated_identityless_reset", source);
        return;
    }

    recordSupportAuthEvent("session_reset", source);
    ++sessionRetirementGeneration_;
    authCredentialGeneration_.clearIdentity();
    anonymousBootstrapTask_.cancel();
    anonymousBootstrapTask_ = {};
    anonymousBootstrapInFlight_ = false;
    anonymousBootstrapAttemptCount_ = 0;
    sessionIsRetired_ = false;
    retiredSessionUserIDs_.clear();
    clearActiveSession(false);
    state_ = SupabaseAuthState::signedOut();
    if (removeStored && !removeRetiredSession()) {
        publishAnonymousBootstrapFailure(kAutomaticResetFailedMessage, sessionRetirementGeneration_, true);
        logger_.error("automatic_anonymous_reset_failed", {{"source", source}});
        return;
    }
    logger_.info("automatic_anonymous_reset", {{"source", source}});
    startAnonymousBootstrapIfNeeded();
}

// The same identity twice, or twice without any identity: replacing the session again would loop, so the user
// sees the failure and nothing new starts until a bearer request finds budget left.
void SupabaseAuthService::failAutomaticAnonymousResetTerminally(std::string_view line, std::string_view source) {
    recordSupportAuthEvent("session_reset", source);
    ++sessionRetirementGeneration_;
    authCredentialGeneration_.clearIdentity();
    anonymousBootstrapTask_.cancel();
    anonymousBootstrapTask_ = {};
    anonymousBootstrapInFlight_ = false;
    clearActiveSession(false);
    publishAnonymousBootstrapFailure(kAutomaticRestoreFailedMessage, sessionRetirementGeneration_, true);
    logger_.error(line, {{"source", source}});
}

concurrency::Task<void> SupabaseAuthService::recoverAutomaticAnonymousSession(std::string source) {
    if (authenticationExperience_ != RecoveryExperience::automaticAnonymous) {
        co_return;
    }
    if (activeSessionSnapshot_ && isUsableAutomaticAnonymousSession(*activeSessionSnapshot_)) {
        co_return;
    }
    if (activeSessionSnapshot_ && verifyStoredSession(*activeSessionSnapshot_)) {
        // A stored session is not thrown away on a mere refresh failure.
        recordSupportAuthEvent("recovery_deferred", source);
        logger_.info("automatic_anonymous_recovery_deferred", {{"source", source}});
        co_return;
    }
    if (!activeSessionSnapshot_ && anonymousBootstrapInFlight_) {
        // The client's own sign-out event got here first and a replacement is already under way; a second reset
        // without an identity would count as a loop and show a failure instead of waiting for it.
        logger_.info("automatic_anonymous_recovery_joined_bootstrap", {{"source", source}});
    } else {
        resetAutomaticAnonymousSession(activeSessionSnapshot_, source, false);
    }
    if (const concurrency::TaskHandle<void> bootstrap = anonymousBootstrapTask_; bootstrap.isValid()) {
        co_await bootstrap.finished();
    }
}

concurrency::Task<void> SupabaseAuthService::startClientAutoRefresh() {
    if (operations_.startAutoRefresh) {
        co_await operations_.startAutoRefresh();
    } else if (client_) {
        co_await client_->startAutoRefresh();
    }
}

concurrency::Task<void> SupabaseAuthService::startAutoRefreshIfAllowed() {
    if (!runtimeConfigurationIsValid_ || sessionIsRetired_ || concurrency::isCancelled()) {
        co_return;
    }
    if (const concurrency::TaskHandle<void> stopping = autoRefreshStopTask_; stopping.isValid()) {
        co_await stopping.finished();
        if (sessionIsRetired_ || concurrency::isCancelled()) {
            co_return;
        }
    }
    co_await startClientAutoRefresh();
    if (sessionIsRetired_) {
        stopAutoRefresh();
    }
}

concurrency::Task<void> SupabaseAuthService::refreshAfterForeground(std::uint64_t generation) {
    if (activeOTPVerification_) {
        logger_.info("foreground_refresh_suppressed reason=otp_verification_provisional");
        co_return;
    }
    std::optional<AuthSession> looked;
    try {
        looked = co_await resolveSessionWithJournal();
    } catch (const std::exception& error) {
        logger_.info("foreground_refresh_lookup_failed", {{"error", std::string(error.what())}});
    }
    if (!looked) {
        co_await recoverAutomaticAnonymousSession("foreground_refresh_failed");
        co_return;
    }
    const bool rejected = isSessionRejected(*looked);
    if (!concurrency::isCancelled() && !activeOTPVerification_ && sessionRetirementGeneration_ == generation &&
        !rejected) {
        co_await startClientAutoRefresh();
        co_return;
    }
    if (!activeOTPVerification_ && rejected) {
        quarantineRetiredSessionEvent(*looked, "foreground_refresh_stale");
    }
}

} // namespace orvane
