// Sign-out, the client's auth events, the refresh guard, the foreground and wake re-check, and the acceptance
// build's restore-only start.

#include "concurrency/Cancellation.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/ServiceScope.h"
#include "orvane/account/HostedBackendAuthClient.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "platform/Application.h"
#include "platform/Crypto.h"
#include "platform/Workspace.h"

#include <cctype>

namespace orvane {
namespace {

using EventsExperience = AppAuthenticationExperience;

// A coroutine that ends at once. signOut spawns it on its refusal paths so that every call still
// returns a valid handle the caller can await.
concurrency::Task<void> signOutNothing() {
    co_return;
}

// Builds a journal source tag from the event's wire name, lowercased byte by byte. The unsigned
// char cast keeps std::tolower defined for bytes above 127. For example, a wire name such as
// "TOKEN_REFRESHED" becomes "auth_event_token_refreshed".
std::string authEventSource(AuthChangeEvent event) {
    std::string source = "auth_event_";
    for (const char c : authChangeEventWireName(event)) {
        source.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return source;
}

// Follows the client's events for as long as the stream runs; it holds the service only while handling one, so a
// released service ends the loop at its next event (and the client's end finishes the stream).
concurrency::Task<void> followAuthStateChanges(std::weak_ptr<SupabaseAuthService> weak,
                                               concurrency::AsyncChannel<AuthStateChange> changes,
                                               std::shared_ptr<SupportDiagnosticJournal> journal,
                                               platform::Crypto& crypto) {
    // next() yields an empty optional once the channel is finished, and that ends the loop and the
    // task.
    while (std::optional<AuthStateChange> change = co_await changes.next()) {
        // The service is locked afresh for each event. No strong reference outlives one iteration,
        // so the follower never keeps the service alive between events.
        const std::shared_ptr<SupabaseAuthService> service = weak.lock();
        if (!service) {
            co_return;
        }
        // Each token refresh goes to the journal before it is handled. The entry has an unknown
        // outcome and a fresh random operation ID.
        if (change->event == AuthChangeEvent::tokenRefreshed) {
            FriendFlowDiagnostic refreshed;
            refreshed.stage = FriendFlowDiagnostic::Stage::accessTokenRefresh;
            refreshed.route = FriendFlowDiagnostic::Route::cloud;
            refreshed.outcome = FriendFlowDiagnostic::Outcome::unknown;
            refreshed.reason = FriendFlowDiagnostic::Reason::sdkEvent;
            refreshed.operationID = crypto.randomUuid();
            journal->record("support_feature", refreshed.journalFields());
        }
        // The strong reference is still held here, so the service stays alive for the whole
        // handling call.
        service->handleAuthEvent(change->event, change->session);
    }
}

} // namespace

// Both conditions mirror the two refusals at the start of signOut, so this answer matches what
// signOut would do.
bool SupabaseAuthService::isManualSignOutAllowed() const {
    return authenticationExperience_ != EventsExperience::automaticAnonymous && isNotAcceptanceBuild_;
}

concurrency::TaskHandle<void> SupabaseAuthService::signOut() {
    assertOnMain();
    // The automatic anonymous experience refuses by logging only. State and session stay as they
    // are.
    if (authenticationExperience_ == EventsExperience::automaticAnonymous) {
        logger_.error("manual_sign_out_blocked_by_channel_policy");
        return scope_.spawn(main_, signOutNothing());
    }
    // The acceptance build refuses by publishing the acceptance failure. The session is not
    // touched.
    if (!isNotAcceptanceBuild_) {
        state_ = SupabaseAuthState::failed(std::string(kAcceptanceSessionRequiredMessage));
        return scope_.spawn(main_, signOutNothing());
    }
    resetAccountEmailOTP();
    // beginAuthOperation gives a new generation. The backend task compares against it later, so an
    // operation started after this one wins.
    const std::uint64_t generation = beginAuthOperation();
    // The earlier handle is captured before signOutTask_ is replaced. The new task waits on it, so
    // backend sign-outs run one after another.
    concurrency::TaskHandle<void> previous = signOutTask_;
    retireSession();
    clearActiveSession(false);
    state_ = SupabaseAuthState::signedOut();

    // Local state is already cleared, so the user sees the sign-out at once; the backend call follows, in order
    // after any earlier sign-out.
    signOutTask_ = scope_.spawnWeak(
        weak_from_this(), main_,
        [previous, generation](std::shared_ptr<SupabaseAuthService> self) -> concurrency::Task<void> {
            // On the first sign-out the handle is empty and there is nothing to wait for.
            if (previous.isValid()) {
                co_await previous.finished();
            }
            try {
                // An injected operation takes precedence over the client. With neither, only the
                // local clearing above happens.
                if (self->operations_.signOut) {
                    co_await self->operations_.signOut();
                } else if (self->client_) {
                    co_await self->client_->signOutLocally();
                }
            } catch (const std::exception& error) {
                // The local sign-out has happened; the backend's answer cannot undo it.
                self->logger_.info("sign_out_backend_error_discarded", {{"error", std::string(error.what())}});
            }
            // Another auth operation began while this one awaited, so it owns the state now. Going
            // on would overwrite, for example, a fresh sign-in with signedOut.
            if (generation != self->authOperationGeneration_.current()) {
                self->logger_.info("sign_out_terminal_ignored_stale", {{"gen", std::to_string(generation)}});
                co_return;
            }
            (void)self->cleanUpRetiredSession();
            self->clearActiveSession(true);
            self->state_ = SupabaseAuthState::signedOut();
            self->logger_.info("sign_out");
        });
    return signOutTask_;
}

void SupabaseAuthService::startAuthStateObservation() {
    // With no client, the service only reacts to events it is handed directly.
    if (!client_) {
        return; // an injected flow has no event stream to follow
    }
    // The follower gets a weak pointer, so the stored task handle does not keep the service alive.
    authStateTask_ = scope_.spawn(
        main_, followAuthStateChanges(weak_from_this(), client_->authStateChanges(), routeDiagnosticJournal_, crypto_));
}

void SupabaseAuthService::installRefreshObservers() {
    const std::weak_ptr<SupabaseAuthService> weak = weak_from_this();
    // main_ is captured by reference, so the executor must outlive both registered observers.
    auto onShouldRefresh = [weak, &main = main_] {
        // The platform may tell from elsewhere; the service answers on the main thread.
        main.post([weak] {
            if (const auto service = weak.lock()) {
                service->handleShouldRefresh();
            }
        });
    };
    // The application and workspace sources are each optional. Each registration token is kept in
    // refreshObservers_.
    if (application_ != nullptr) {
        refreshObservers_.push_back(
            application_->addObserver(platform::ApplicationEvent::didBecomeActive, onShouldRefresh));
    }
    if (workspace_ != nullptr) {
        refreshObservers_.push_back(
            workspace_->addObserver(platform::WorkspaceEvent::didWake,
                                    [onShouldRefresh](const platform::WorkspaceNotification&) { onShouldRefresh(); }));
    }
}

// A foreground or wake check does nothing while the session is retired or when no authenticated
// session exists.
void SupabaseAuthService::handleShouldRefresh() {
    assertOnMain();
    if (sessionIsRetired_ || !hasAuthenticatedSession_) {
        return;
    }
    // This check and startRefreshGuard share refreshGuardTask_, so whichever runs later cancels
    // the other's pending task. At most one runs.
    refreshGuardTask_.cancel();
    // refreshAfterForeground compares this snapshot, so a reset or retirement during its lookup
    // stops it from starting auto-refresh.
    const std::uint64_t generation = sessionRetirementGeneration_;
    refreshGuardTask_ = scope_.spawnWeak(
        weak_from_this(), main_, [generation](std::shared_ptr<SupabaseAuthService> self) -> concurrency::Task<void> {
            co_await self->refreshAfterForeground(generation);
        });
}

void SupabaseAuthService::startRefreshGuard() {
    // Refresh never starts when background refresh is disallowed, the configuration is invalid,
    // the build is acceptance restore-only, or the session is retired.
    if (!backgroundRefreshAllowed_ || !runtimeConfigurationIsValid_ || isAcceptanceRestoreOnly_ || sessionIsRetired_) {
        return;
    }
    refreshGuardTask_.cancel();
    const std::uint64_t generation = sessionRetirementGeneration_;
    refreshGuardTask_ = scope_.spawnWeak(
        weak_from_this(), main_, [generation](std::shared_ptr<SupabaseAuthService> self) -> concurrency::Task<void> {
            // Both conditions are checked again inside the task. A cancel or retirement between
            // spawning and running would otherwise start refresh for a stale session.
            if (!concurrency::isCancelled() && self->sessionRetirementGeneration_ == generation) {
                co_await self->startAutoRefreshIfAllowed();
            }
        });
}

void SupabaseAuthService::handleAuthEvent(AuthChangeEvent event, const std::optional<AuthSession>& session) {
    assertOnMain();
    const bool automatic = authenticationExperience_ == EventsExperience::automaticAnonymous;
    // An automatic build that may not bootstrap ignores every event.
    if (automatic && !automaticAnonymousBootstrapAllowed_) {
        logger_.error("auth_event_blocked_invalid_automatic_build");
        return;
    }
    // A restore-only acceptance build ignores events until restoreAcceptanceSession has marked its
    // session usable.
    if (isAcceptanceRestoreOnly_ && !acceptanceSessionIsUsable_) {
        return;
    }
    switch (event) {
    // Password recovery needs no reaction here.
    case AuthChangeEvent::passwordRecovery:
        return;
    case AuthChangeEvent::signedOut:
        handleSignedOutEvent();
        return;
    case AuthChangeEvent::userDeleted:
        handleUserDeletedEvent(session);
        return;
    // These events fall through to the session handling below.
    case AuthChangeEvent::initialSession:
    case AuthChangeEvent::signedIn:
    case AuthChangeEvent::tokenRefreshed:
    case AuthChangeEvent::userUpdated:
    case AuthChangeEvent::mfaChallengeVerified:
        break;
    }
    // Any of these events that carries a session is handled as that session.
    if (session) {
        handleSessionEvent(event, *session);
        return;
    }
    // Without a session, only initialSession matters: it means the client started with nothing
    // stored.
    if (event != AuthChangeEvent::initialSession) {
        return;
    }
    // In automatic builds, an empty initial session does not discard a snapshot that still
    // verifies against storage.
    if (automatic && !sessionIsRetired_ && activeSessionSnapshot_ && verifyStoredSession(*activeSessionSnapshot_)) {
        logger_.info("initial_session_empty_ignored_verified_session_still_stored");
        return;
    }
    clearActiveSession(false);
    // A running sign-in keeps its signingIn phase and publishes its own outcome.
    if (state_->phase != SupabaseAuthState::Phase::signingIn) {
        state_ = SupabaseAuthState::signedOut();
    }
}

void SupabaseAuthService::handleSignedOutEvent() {
    const bool signingIn = state_->phase == SupabaseAuthState::Phase::signingIn;
    // A signed-out event is ignored while a verified stored session remains, except during a
    // sign-in.
    if (!signingIn && !sessionIsRetired_ && activeSessionSnapshot_ && verifyStoredSession(*activeSessionSnapshot_)) {
        logger_.info("signed_out_event_ignored_verified_session_still_stored");
        return;
    }
    // Non-automatic experiences retire and clear the session without starting any replacement.
    if (authenticationExperience_ != EventsExperience::automaticAnonymous) {
        retireSession();
        clearActiveSession(false);
        if (state_->phase != SupabaseAuthState::Phase::signingIn) {
            state_ = SupabaseAuthState::signedOut();
        }
        return;
    }
    // In this case one identityless reset is already counted. A second would reach the limit of
    // two in resetAutomaticAnonymousSession and fail terminally while the replacement bootstrap is
    // still running.
    if (!activeSessionSnapshot_ && anonymousBootstrapInFlight_ &&
        consecutiveAutomaticAnonymousIdentitylessResets_ > 0 && state_->phase != SupabaseAuthState::Phase::failed) {
        logger_.info("automatic_anonymous_identityless_signout_ignored_bootstrap_in_flight");
        return;
    }
    // The reset is identityless and keeps the stored session; resetAutomaticAnonymousSession
    // counts it and starts a new bootstrap.
    resetAutomaticAnonymousSession(std::nullopt, "auth_event_signed_out", false);
}

void SupabaseAuthService::handleUserDeletedEvent(const std::optional<AuthSession>& session) {
    // A deleted user ends any running sign-in and any pending e-mail code.
    signInTask_.cancel();
    signInTask_ = {};
    resetAccountEmailOTP();
    if (authenticationExperience_ == EventsExperience::automaticAnonymous) {
        // An identityless deletion during a bootstrap is ignored, for the same loop-counting
        // reason as in handleSignedOutEvent.
        if (!session && !activeSessionSnapshot_ && anonymousBootstrapInFlight_) {
            logger_.info("automatic_anonymous_identityless_delete_ignored_bootstrap_in_flight");
            return;
        }
        (void)authOperationGeneration_.advance();
        authCredentialGeneration_.observe(std::nullopt, true);
        // The deleted session is preferred as the rejected identity, with the snapshot as a
        // fallback. The stored session is removed.
        resetAutomaticAnonymousSession(session ? session : activeSessionSnapshot_, "auth_event_user_deleted", true);
        return;
    }
    (void)beginAuthOperation();
    retireSession();
    clearActiveSession(true);
    state_ = SupabaseAuthState::signedOut();
}

void SupabaseAuthService::handleSessionEvent(AuthChangeEvent event, const AuthSession& session) {
    // While a code is being verified, that verification adopts its own session, so client events
    // would race with it.
    if (activeOTPVerification_) {
        logger_.info("auth_event_suppressed_for_otp_verification");
        return;
    }
    // Sessions already rejected are quarantined under a tag such as auth_event_token_refreshed
    // instead of being adopted.
    if (isSessionRejected(session)) {
        quarantineRetiredSessionEvent(session, authEventSource(event));
        return;
    }
    if (state_->phase == SupabaseAuthState::Phase::signingIn) {
        return; // the running sign-in publishes its own outcome
    }
    observeCredentialIdentity(session.accessToken, false);
    hasAuthenticatedSession_ = true;
    hasAnonymousSession_ = session.user.isAnonymous;
    publishActiveSessionUserID(session.user.id);
    activeSessionSnapshot_ = session;
    // Only a new or restored session starts the refresh guard. Refreshes and user updates keep the
    // guard already running.
    if (event == AuthChangeEvent::initialSession || event == AuthChangeEvent::signedIn) {
        startRefreshGuard();
    }
    // A session that verifies against storage clears its rejection record and the identityless
    // counter, so later resets count from zero.
    if (authenticationExperience_ == EventsExperience::automaticAnonymous && verifyStoredSession(session)) {
        automaticAnonymousRejectedUserIDs_.erase(session.user.id);
        consecutiveAutomaticAnonymousIdentitylessResets_ = 0;
    }
    // An anonymous session is published as signedOut. Only named accounts show as signed in.
    state_ =
        session.user.isAnonymous ? SupabaseAuthState::signedOut() : SupabaseAuthState::signedIn(session.user.email);
}

concurrency::Task<void> SupabaseAuthService::restoreAcceptanceSession(bool allowed) {
    // When restoring is not allowed, the acceptance failure is published and nothing is resolved.
    if (!allowed) {
        state_ = SupabaseAuthState::failed(std::string(kAcceptanceSessionRequiredMessage));
        co_return;
    }
    // A retired session is never restored. It is cleaned up and the acceptance failure is shown.
    if (sessionIsRetired_) {
        (void)cleanUpRetiredSession();
        state_ = SupabaseAuthState::failed(std::string(kAcceptanceSessionRequiredMessage));
        co_return;
    }
    // The snapshot detects a reset or retirement that happens during the asynchronous resolution.
    const std::uint64_t generation = sessionRetirementGeneration_;
    recordSupportAuthEvent("restore_started");
    std::optional<AuthSession> restored;
    try {
        restored = co_await resolveSessionWithJournal();
    } catch (const std::exception& error) {
        // A failed lookup leaves the session unusable, so handleAuthEvent keeps ignoring events.
        clearActiveSession(false);
        acceptanceSessionIsUsable_ = false;
        state_ = SupabaseAuthState::failed(std::string(kAcceptanceSessionRequiredMessage));
        logger_.error("acceptance_session_restore_failed", {{"error", std::string(error.what())}});
        co_return;
    }
    // The session is restored only if no retirement happened meanwhile, it verifies against
    // storage, and adoptSession accepts it without lifting a retirement.
    if (sessionRetirementGeneration_ == generation && verifyStoredSession(*restored) &&
        adoptSession(*restored, false)) {
        // acceptanceSessionIsUsable_ is set only after auto-refresh has started. Events arriving
        // during this await are still dropped.
        co_await startClientAutoRefresh();
        acceptanceSessionIsUsable_ = true;
        logger_.info("acceptance_session_restored");
        co_return;
    }
    // Every other outcome clears the session and shows the acceptance failure.
    clearActiveSession(false);
    state_ = SupabaseAuthState::failed(std::string(kAcceptanceSessionRequiredMessage));
}

} // namespace orvane
