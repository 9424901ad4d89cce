// The automatic anonymous bootstrap of the account session service: one bounded attempt to restore the stored
// session or create an anonymous one, raced against a time-out, at most two attempts per cycle.

#include "concurrency/Cancellation.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "orvane/account/AnonymousBootstrapRace.h"
#include "orvane/account/HostedBackendAuthClient.h"
#include "orvane/account/HostedBackendAuthError.h"
#include "orvane/account/SupabaseAuthService.h"
#include "platform/network/HttpError.h"

namespace orvane {
namespace {

using BootstrapExperience = AppAuthenticationExperience;
using BootstrapMilestone = AutomaticAnonymousBootstrapMilestones::Counter;

// The number of attempts allowed per cycle. startAnonymousBootstrapIfNeeded refuses once the count
// reaches it, and a time-out raises the count straight to it. adoptSession of a verified automatic
// session sets the count back to zero.
constexpr int kBootstrapAttemptBudget = 2;
constexpr int kBootstrapUserAuthenticationRequiredCode = -1013;

// True only for a HostedBackendAuthError whose code is sessionMissing. Every other error or type
// gives false, which sends the caller down the restore-failed branch.
bool isSessionMissingFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HostedBackendAuthError& error) {
        return error.code() == HostedBackendAuthErrorCode::sessionMissing;
    } catch (...) {
        return false;
    }
}

std::string bootstrapErrorDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

// Runs only if the service is still alive, and swallows anything the attempt throws. It reports
// true to the race whatever happened. What that means alongside the timer's report is left to
// AnonymousBootstrapRace.
concurrency::Task<void> bootstrapWork(std::weak_ptr<SupabaseAuthService> weak, std::uint64_t generation,
                                      std::shared_ptr<AnonymousBootstrapRace> race) {
    if (std::shared_ptr<SupabaseAuthService> service = weak.lock()) {
        try {
            co_await service->restoreOrCreateAnonymousSession(generation);
        } catch (...) {
            // Only cancellation ends an attempt by throwing; the race decides what it means.
        }
    }
    race->finish(true);
}

// The sleep ignores cancellation so that it does not throw. Checking isCancelled after waking
// keeps a timer that was cancelled once the work finished from reporting a time-out.
concurrency::Task<void> bootstrapTimer(std::chrono::nanoseconds timeout, std::shared_ptr<AnonymousBootstrapRace> race) {
    co_await concurrency::sleepForIgnoringCancellation(timeout);
    if (!concurrency::isCancelled()) {
        race->finish(false);
    }
}

} // namespace

// Does nothing when bootstrap is not allowed or an attempt is already in flight. Once the budget
// is spent, it publishes a forced failure instead of starting an attempt. Otherwise it marks an
// attempt in flight, counts it, and spawns the race on the main executor.
void SupabaseAuthService::startAnonymousBootstrapIfNeeded() {
    assertOnMain();
    if (!automaticAnonymousBootstrapAllowed_ || anonymousBootstrapInFlight_) {
        return;
    }
    if (anonymousBootstrapAttemptCount_ >= kBootstrapAttemptBudget) {
        if (countMilestone(BootstrapMilestone::budgetExhaustedObservations)) {
            logger_.error("anonymous_bootstrap_attempt_budget_exhausted_milestone");
        }
        publishAnonymousBootstrapFailure(kAutomaticRestoreFailedMessage, sessionRetirementGeneration_, true);
        return;
    }
    anonymousBootstrapInFlight_ = true;
    ++anonymousBootstrapAttemptCount_;
    (void)countMilestone(BootstrapMilestone::attemptsStarted);

    // A task of its own inherits no feature operation, so the lookups inside are never journaled.
    const std::uint64_t generation = sessionRetirementGeneration_;
    anonymousBootstrapTask_ = scope_.spawnWeak(
        weak_from_this(), main_, [generation](std::shared_ptr<SupabaseAuthService> self) -> concurrency::Task<void> {
            co_await self->raceAnonymousBootstrap(generation);
            if (self->sessionRetirementGeneration_ == generation) {
                self->anonymousBootstrapInFlight_ = false;
                self->anonymousBootstrapTask_ = {};
            }
        });
}

// Spawns the attempt and a timer that share one race, then waits for the race's verdict: true
// means the attempt finished in time.
concurrency::Task<void> SupabaseAuthService::raceAnonymousBootstrap(std::uint64_t generation) {
    auto race = std::make_shared<AnonymousBootstrapRace>();
    const concurrency::TaskHandle<void> work = scope_.spawn(main_, bootstrapWork(weak_from_this(), generation, race));
    const concurrency::TaskHandle<void> timer = scope_.spawn(main_, bootstrapTimer(anonymousBootstrapTimeout_, race));
    bool finishedInTime = true;
    {
        // If the awaiting task is cancelled, both children are cancelled and the race is finished
        // with true, so the wait returns.
        concurrency::CancellationHandlerScope onCancel([work, timer, race] {
            work.cancel();
            timer.cancel();
            race->finish(true);
        });
        finishedInTime = co_await race->wait();
    }
    // The timer is cancelled on every path after the wait, so one still sleeping cannot finish the
    // race later.
    timer.cancel();
    if (concurrency::isCancelled()) {
        work.cancel();
        co_return;
    }
    if (finishedInTime) {
        co_return;
    }
    // On a time-out, the attempt is cancelled. A failure is published only if no live session
    // exists by then, so a session adopted just before the timer fired is kept.
    work.cancel();
    if (!hasAuthenticatedSession_ || sessionIsRetired_) {
        // For example, a first attempt that times out raises the count from 1 to 2. Both
        // resolveSession's retry, which needs at most 1, and startAnonymousBootstrapIfNeeded then
        // refuse.
        anonymousBootstrapAttemptCount_ = kBootstrapAttemptBudget; // no further automatic attempt this cycle
        publishAnonymousBootstrapFailure(kAutomaticRestoreFailedMessage, generation, false);
        logger_.error("anonymous_bootstrap_timeout");
    }
}

concurrency::Task<void> SupabaseAuthService::restoreOrCreateAnonymousSession(std::uint64_t generation) {
    // An attempt is stale once its task is cancelled or the retirement generation has moved on. It
    // is checked again after each suspension.
    const auto isStale = [this, generation] {
        return concurrency::isCancelled() || sessionRetirementGeneration_ != generation;
    };
    if (sessionRetirementGeneration_ != generation) {
        co_return;
    }
    // A retired session is only cleaned up here, and no new session is created.
    if (sessionIsRetired_) {
        (void)cleanUpRetiredSession();
        co_return;
    }
    recordSupportAuthEvent("restore_started");
    std::optional<AuthSession> restored;
    // Nothing stored or nothing readable is what a first launch finds: the client answers those as values.
    std::optional<HostedBackendAuthError> refused;
    std::exception_ptr failure;
    try {
        auto resolved = co_await resolveSessionWithJournalResult();
        if (resolved) {
            restored = std::move(*resolved);
        } else {
            refused = std::move(resolved.error());
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // A missing session is answered by creating a new anonymous one. Any other failure is logged,
    // and a failure is published only once the budget is used up.
    if (failure || refused) {
        const bool sessionMissing =
            refused ? refused->code() == HostedBackendAuthErrorCode::sessionMissing : isSessionMissingFailure(failure);
        if (sessionMissing) {
            recordSupportAuthEvent("session_missing");
            if (!isStale()) {
                co_await createAnonymousSession(generation);
            }
        } else if (!isStale()) {
            recordSupportAuthEvent("restore_failed");
            logger_.error("anonymous_bootstrap_restore_failed",
                          {{"error", refused ? std::string(refused->what()) : bootstrapErrorDescription(failure)}});
            // With a count of 1 nothing is published, leaving resolveSession room for attempt two.
            // With a count of 2 the failure becomes the published state.
            if (anonymousBootstrapAttemptCount_ >= kBootstrapAttemptBudget) {
                publishAnonymousBootstrapFailure(kAutomaticRestoreFailedMessage, generation, false);
            }
        }
        co_return;
    }

    const AuthSession& session = *restored;
    // A stale restored session is quarantined only if isSessionRejected says so; otherwise it is
    // dropped silently.
    if (isStale()) {
        if (isSessionRejected(session)) {
            quarantineRetiredSessionEvent(session, "anonymous_restore_stale");
        }
        co_return;
    }
    // Outside the automatic experience, whatever is restored is adopted, whether anonymous or
    // named.
    if (authenticationExperience_ != BootstrapExperience::automaticAnonymous) {
        if (adoptSession(session, false)) {
            co_await startAutoRefreshIfAllowed();
            logger_.info("anonymous_bootstrap_reused", {{"is_anonymous", session.user.isAnonymous}});
        }
        co_return;
    }
    if (!session.user.isAnonymous) {
        quarantineRetiredSessionEvent(session, "anonymous_restore_named");
        co_return;
    }
    if (isUsableAutomaticAnonymousSession(session)) {
        if (adoptSession(session, false)) {
            co_await startAutoRefreshIfAllowed();
            logger_.info("anonymous_bootstrap_reused", {{"is_anonymous", true}});
        }
        co_return;
    }
    // A verified but unusable stored session must be removed before it is replaced. If removal
    // fails, a forced failure is published and no session is created. An unverified session is
    // replaced without removal.
    if (verifyStoredSession(session) && !removeRetiredSession()) {
        publishAnonymousBootstrapFailure(kAutomaticResetFailedMessage, generation, true);
        logger_.error("anonymous_bootstrap_invalid_session_cleanup_failed");
        co_return;
    }
    recordSupportAuthEvent("session_unusable");
    logger_.info("anonymous_bootstrap_invalid_session_replaced");
    if (!isStale()) {
        co_await createAnonymousSession(generation);
    }
}

// An injected operation takes precedence over the client. With neither available, an HttpError is
// thrown, which createAnonymousSession catches as a failure.
concurrency::Task<AuthSession> SupabaseAuthService::signInAnonymouslyThroughClient() {
    if (operations_.signInAnonymously) {
        co_return co_await operations_.signInAnonymously();
    }
    if (!client_) {
        throw platform::HttpError::urlLoading(kBootstrapUserAuthenticationRequiredCode, "no hosted-backend client");
    }
    co_return co_await client_->signInAnonymously();
}

concurrency::Task<void> SupabaseAuthService::createAnonymousSession(std::uint64_t generation) {
    std::optional<AuthSession> created;
    std::exception_ptr failure;
    try {
        created = co_await signInAnonymouslyThroughClient();
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is published unforced, so it is dropped if the generation has moved on.
    if (failure) {
        recordSupportAuthEvent("anonymous_create_failed");
        logger_.error("anonymous_bootstrap_create_failed", {{"error", bootstrapErrorDescription(failure)}});
        publishAnonymousBootstrapFailure(kAutomaticRestoreFailedMessage, generation, false);
        co_return;
    }
    const AuthSession& session = *created;
    if (sessionRetirementGeneration_ != generation) {
        if (isSessionRejected(session)) {
            quarantineRetiredSessionEvent(session, "anonymous_create_stale");
        }
        co_return;
    }
    const bool automatic = authenticationExperience_ == BootstrapExperience::automaticAnonymous;
    // Non-automatic experiences adopt any created session. The automatic experience adopts only an
    // anonymous session that is usable.
    if (!automatic || (session.user.isAnonymous && isUsableAutomaticAnonymousSession(session))) {
        if (adoptSession(session, false)) {
            co_await startAutoRefreshIfAllowed();
            recordSupportAuthEvent("anonymous_created");
            logger_.info("anonymous_bootstrap_created", {{"is_anonymous", session.user.isAnonymous}});
        }
        co_return;
    }
    if (!session.user.isAnonymous) {
        quarantineRetiredSessionEvent(session, "anonymous_create_named");
        co_return;
    }
    // An anonymous but unusable created session ends the cycle with a forced failure.
    publishAnonymousBootstrapFailure(kAutomaticConfirmFailedMessage, generation, true);
    logger_.error("anonymous_bootstrap_created_session_unusable");
}

// An unforced failure from an older generation is ignored. The same message in the same generation
// is suppressed and counted, so, for example, a time-out followed by a restore failure at
// generation 3 publishes once. After a new generation begins, the message is published again.
void SupabaseAuthService::publishAnonymousBootstrapFailure(std::string_view message, std::uint64_t generation,
                                                           bool force) {
    if (!force && generation != sessionRetirementGeneration_) {
        return; // a late failure of an older cycle
    }
    if (state_->phase == SupabaseAuthState::Phase::failed && state_->message == message &&
        anonymousBootstrapTerminalStateGeneration_ == sessionRetirementGeneration_) {
        (void)countMilestone(BootstrapMilestone::duplicateTerminalStateSuppressions);
        return;
    }
    (void)countMilestone(BootstrapMilestone::terminalStatePublications);
    anonymousBootstrapTerminalStateGeneration_ = sessionRetirementGeneration_;
    state_ = SupabaseAuthState::failed(std::string(message));
}

} // namespace orvane
