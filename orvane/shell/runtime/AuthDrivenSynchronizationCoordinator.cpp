/*
 * Serialises credential-driven synchronisations with a small state machine kept in generation
 * fields. activeGeneration_ is the running one, pendingGeneration_ the single newer one waiting,
 * trailingGeneration_ a rerun postponed on the scheduler, and the lastCompleted fields decide
 * postponement. request goes to startOrPostpone when idle, or else merges, drops or queues the
 * request. start spawns the operation in the scope; its end calls finish, which starts any waiting
 * generation. Counters saturate at counterLimit and feed milestones reported only at powers of
 * two.
 */
#include "orvane/shell/runtime/AuthDrivenSynchronizationCoordinator.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Executor.h"
#include "concurrency/ServiceScope.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <string>

namespace orvane {

namespace {
using ActivityCounter = TavrinIdleActivityCounters::Counter;
using Milestone = AuthDrivenSynchronizationCoordinator::Milestone;
} // namespace

// An out-of-range enum value falls through to an empty line.
std::string_view AuthDrivenSynchronizationCoordinator::milestoneLogLine(Milestone milestone) {
    switch (milestone) {
    case Milestone::started:
        return "auth_authority_sync_started_milestone";
    case Milestone::completed:
        return "auth_authority_sync_completed_milestone";
    case Milestone::coalesced:
        return "auth_authority_sync_coalesced_milestone";
    case Milestone::newerGenerationQueued:
        return "auth_authority_sync_newer_generation_queued_milestone";
    case Milestone::staleRequestSuppressed:
        return "auth_authority_sync_stale_request_suppressed_milestone";
    case Milestone::rerunDeferred:
        return "auth_authority_sync_rerun_deferred_milestone";
    }
    return {};
}

std::shared_ptr<AuthDrivenSynchronizationCoordinator>
AuthDrivenSynchronizationCoordinator::make(Dependencies dependencies) {
    return std::make_shared<AuthDrivenSynchronizationCoordinator>(std::move(dependencies));
}

AuthDrivenSynchronizationCoordinator::AuthDrivenSynchronizationCoordinator(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

AuthDrivenSynchronizationCoordinator::~AuthDrivenSynchronizationCoordinator() {
    cancelTrailing();
}

void AuthDrivenSynchronizationCoordinator::count(std::uint32_t& counter, std::optional<ActivityCounter> activityCounter,
                                                 std::optional<Milestone> milestone) {
    const std::uint32_t limit = dependencies_.counterLimit;
    // Saturating increment: with the limit 65535, a counter at 65535 becomes min(65535, 65534) + 1
    // = 65535 and never wraps.
    counter = std::min(counter, limit - 1) + 1;
    if (activityCounter && dependencies_.activity)
        dependencies_.activity->add(*activityCounter, 1);
    if (milestone)
        reportMilestone(*milestone, counter);
}

// The count < counterLimit test also keeps a saturated counter silent when the limit is itself a
// power of two.
void AuthDrivenSynchronizationCoordinator::reportMilestone(Milestone milestone, std::uint32_t count) {
    // Logged at 1, 2, 4, 8, …: a storm of announcements leaves a few lines, not thousands.
    if (dependencies_.milestoneHandler && std::has_single_bit(count) && count < dependencies_.counterLimit)
        dependencies_.milestoneHandler(milestone, count);
}

// Returns to the 2 s interval and clears burst tracking; runs when a newer generation starts or
// when the last deferral lies more than kBurstWindow back.
void AuthDrivenSynchronizationCoordinator::resetBackoff() {
    rerunInterval_ = kInitialRerunInterval;
    burstCount_ = 0;
    lastDeferralAt_.reset();
}

// Clearing trailingGeneration_ makes a cancelled rerun that still fires fail the generation check
// in postponedRerunFires; exchange runs the cancel at most once.
void AuthDrivenSynchronizationCoordinator::cancelTrailing() {
    if (auto cancel = std::exchange(cancelTrailing_, nullptr))
        cancel();
    trailingGeneration_.reset();
}

void AuthDrivenSynchronizationCoordinator::request(std::uint64_t generation) {
    count(counters_.requests, ActivityCounter::authSyncRequests, std::nullopt);
    if (!activeGeneration_) {
        startOrPostpone(generation);
        return;
    }
    const std::uint64_t active = *activeGeneration_;
    // A repeat of the running or the waiting generation merges into it.
    if (generation == active || generation == pendingGeneration_) {
        count(counters_.coalesced, ActivityCounter::authSyncCoalesced, Milestone::coalesced);
        return;
    }
    // Older than the running generation: dropped, so it never runs after a newer one.
    if (generation < active) {
        count(counters_.staleRequests, std::nullopt, Milestone::staleRequestSuppressed);
        return;
    }
    if (!pendingGeneration_) {
        pendingGeneration_ = generation;
        count(counters_.newerGenerationsQueued, std::nullopt, Milestone::newerGenerationQueued);
        return;
    }
    if (generation < *pendingGeneration_) {
        count(counters_.staleRequests, std::nullopt, Milestone::staleRequestSuppressed);
        return;
    }
    // A newer generation replaces the waiting one and is counted both as superseded and as queued.
    count(counters_.supersededPending, std::nullopt, std::nullopt);
    pendingGeneration_ = generation;
    count(counters_.newerGenerationsQueued, std::nullopt, Milestone::newerGenerationQueued);
}

void AuthDrivenSynchronizationCoordinator::startOrPostpone(std::uint64_t generation) {
    // A postponed rerun is waiting: the same generation merges, an older one is dropped, and a
    // newer one cancels the rerun and goes on.
    if (trailingGeneration_) {
        if (generation == *trailingGeneration_) {
            count(counters_.coalesced, ActivityCounter::authSyncCoalesced, Milestone::coalesced);
            return;
        }
        if (generation < *trailingGeneration_) {
            count(counters_.staleRequests, std::nullopt, Milestone::staleRequestSuppressed);
            return;
        }
        cancelTrailing();
    }
    if (!lastCompletedGeneration_) {
        start(generation);
        return;
    }
    const std::uint64_t last = *lastCompletedGeneration_;
    // A rerun of the generation just completed waits until rerunInterval_ after completion.
    // Example: completed at uptime 100 with interval 2, a request at 101 is postponed to 102; one
    // at 103 starts at once.
    if (generation == last && lastCompletedAt_) {
        const double now = dependencies_.uptime();
        if (now < *lastCompletedAt_ + rerunInterval_) {
            postpone(generation, now);
            return;
        }
        // A rerun coming more than 60 s after the last deferral ends the burst, so the backoff
        // starts over.
        if (lastDeferralAt_ && now - *lastDeferralAt_ > kBurstWindow)
            resetBackoff();
        start(generation);
        return;
    }
    // Any other generation starts at once; only a newer one resets the backoff.
    if (generation > last)
        resetBackoff();
    start(generation);
}

void AuthDrivenSynchronizationCoordinator::postpone(std::uint64_t generation, double now) {
    count(counters_.deferred, ActivityCounter::authSyncDeferred, Milestone::rerunDeferred);
    // Example: deferrals at uptimes 0, 1, 2, 3 and 4 reach burst counts 1 to 5; the fifth doubles
    // 2 s to 4 s and resets the count to 0, so the next doubling needs five more. The interval
    // stops at 60 s.
    if (lastDeferralAt_ && now - *lastDeferralAt_ <= kBurstWindow) {
        ++burstCount_;
        lastDeferralAt_ = now;
        if (burstCount_ > kPostponementsPerDoubling) {
            rerunInterval_ = std::min(rerunInterval_ * 2, kMaximumRerunInterval);
            burstCount_ = 0;
        }
    } else {
        burstCount_ = 1;
        lastDeferralAt_ = now;
    }
    // The deadline counts from completion, so time already passed shortens the wait; a negative
    // remainder becomes 0.
    const double due = lastCompletedAt_.value_or(now) + rerunInterval_;
    trailingGeneration_ = generation;
    // The callback holds only a weak reference, so it does nothing once the coordinator is
    // destroyed.
    cancelTrailing_ = dependencies_.scheduler(
        [weak = weak_from_this(), generation] {
            if (auto self = weak.lock())
                self->postponedRerunFires(generation);
        },
        std::max(due - now, 0.0));
}

void AuthDrivenSynchronizationCoordinator::postponedRerunFires(std::uint64_t generation) {
    // A cancelled or replaced rerun no longer matches trailingGeneration_ and is ignored.
    if (trailingGeneration_ != generation)
        return;
    trailingGeneration_.reset();
    cancelTrailing_ = nullptr;
    // Dropped when the credentials have moved to another generation in the meantime.
    if (dependencies_.currentGeneration && dependencies_.currentGeneration() != generation) {
        count(counters_.staleRequests, std::nullopt, Milestone::staleRequestSuppressed);
        return;
    }
    if (!activeGeneration_)
        start(generation);
}

void AuthDrivenSynchronizationCoordinator::start(std::uint64_t generation) {
    // Any postponed rerun is cancelled before the generation becomes active.
    cancelTrailing();
    activeGeneration_ = generation;
    count(counters_.started, ActivityCounter::authSyncStarted, Milestone::started);
    auto run = [](std::weak_ptr<AuthDrivenSynchronizationCoordinator> weak,
                  std::uint64_t generation) -> concurrency::Task<void> {
        // The operation is copied out while the coordinator is alive, and the strong reference
        // ends right here, so the await does not keep the coordinator alive.
        auto operation = [&]() -> std::function<concurrency::Task<void>(std::uint64_t)> {
            auto self = weak.lock();
            return self ? self->dependencies_.operation : nullptr;
        }();
        if (!operation)
            co_return;
        // However the operation ends (a failure, or the cancellation of a quit), the generation finishes: otherwise
        // the coordinator would stay busy for good and the history would stop following the account.
        std::optional<std::string> failure;
        // A task cancelled before it begins skips the operation but still finishes its generation.
        if (!concurrency::isCancelled()) {
            try {
                co_await operation(generation);
            } catch (const concurrency::CancellationError&) {
                // The quit ends it; nothing failed.
            } catch (const std::exception& error) {
                failure = error.what();
            } catch (...) {
                failure = "unknown error";
            }
        }
        // Locked again after the await: if the coordinator died meanwhile, neither failure nor
        // finish is reported.
        auto self = weak.lock();
        if (!self)
            co_return;
        if (failure && self->dependencies_.failureHandler)
            self->dependencies_.failureHandler(*failure);
        self->finish(generation);
    };
    // The previous task is let go, never cancelled: a late finish of it is matched against the active generation.
    worker_ = dependencies_.scope.spawn(dependencies_.main, run(weak_from_this(), generation));
}

void AuthDrivenSynchronizationCoordinator::finish(std::uint64_t generation) {
    // A late finish from a let-go task of an earlier generation does not match and is ignored.
    if (activeGeneration_ != generation)
        return;
    activeGeneration_.reset();
    // Same saturating increment as count, with the milestone reported at the end instead.
    counters_.completed = std::min(counters_.completed, dependencies_.counterLimit - 1) + 1;
    if (dependencies_.activity)
        dependencies_.activity->add(ActivityCounter::authSyncCompleted, 1);
    lastCompletedGeneration_ = generation;
    lastCompletedAt_ = dependencies_.uptime();
    worker_.reset();
    // A waiting generation starts right away with no rerun delay, and with a fresh backoff when it
    // is newer.
    if (auto pending = std::exchange(pendingGeneration_, std::nullopt)) {
        if (*pending > generation)
            resetBackoff();
        start(*pending);
    }
    // Reported after the pending generation started, so the log reads in the order things happened.
    reportMilestone(Milestone::completed, counters_.completed);
}

} // namespace orvane
