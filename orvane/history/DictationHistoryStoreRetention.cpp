// Retention without user action: the expiry timer that wakes when the next entry or audio clip ages out, the
// automatic task that applies the published policy through the same crash-safe change a user's change takes, and the
// purge of the in-memory archive after a failed policy operation.
#include "orvane/history/DictationHistoryStore.h"

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "orvane/history/ReadyResultOutboxError.h"

#include <cmath>

namespace orvane {
namespace {

// A delay the timer can sleep: a non-finite one re-checks in a minute, a tiny or past one fires almost at once, and
// nothing sleeps longer than a day before it re-evaluates.
concurrency::Duration retentionTimerDelay(double seconds) {
    // A non-finite input (NaN or infinity) re-checks in 60 s. An expiry already 10 s in the past
    // gives -10, which is raised to 0.05 s. A wait of 200,000 s is capped at 86,400 s, so the
    // timer wakes at least daily and recomputes.
    if (!std::isfinite(seconds)) {
        seconds = 60.0;
    } else if (seconds < 0.05) {
        seconds = 0.05;
    } else {
        seconds = std::min(seconds, 86'400.0);
    }
    // The clamped seconds are rounded to whole nanoseconds: 0.05 s becomes 50,000,000 ns. The
    // one-day cap of 86,400 s becomes 86,400,000,000,000 ns, well inside int64.
    return concurrency::Duration(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

} // namespace

// The timer is cancelled and cleared before any guard runs, so at most one expiry timer is
// pending. Every early return leaves no timer at all, for example with no directory, a pending
// storage choice, a policy issue, or an index that is not built or not ready.
void DictationHistoryStore::scheduleRetentionExpiry(std::optional<std::chrono::duration<double>> delay) {
    assertOnMain();
    retentionExpiryTask_.cancel();
    retentionExpiryTask_ = {};
    if (!directory_ || published_.storageChoiceRequired.get() || published_.storagePolicyIssue.get() ||
        !archiveIndex_ || !indexIsReady_) {
        return;
    }
    std::optional<ReferenceDate> expiry;
    // A failure to compute the next expiry is treated like having nothing to expire. Without an
    // explicit delay, that means no timer is armed.
    try {
        expiry = archiveIndex_->nextExpiry(published_.storagePolicyV2.get(), protectedRecordIDs());
    } catch (const std::exception&) {
        expiry.reset();
    }
    double seconds = 0;
    // An explicit delay takes precedence over the computed expiry. The archive-budget path in
    // applySaveOutcome passes 30 s here to retry cleanup.
    if (delay) {
        seconds = delay->count();
    } else if (expiry) {
        // Seconds from now until the next entry or clip ages out. This is negative when the expiry
        // has already passed, and retentionTimerDelay raises it to 0.05 s.
        seconds = expiry->secondsSinceReferenceDate - configuration_.nowProvider().secondsSinceReferenceDate;
    } else {
        return;
    }
    // The coroutine receives the raw store pointer together with a weak liveness token. The
    // pointer is dereferenced only after the token is found unexpired.
    retentionExpiryTask_ = runtime_.scope().spawn(main_,
                                                  [](DictationHistoryStore* store, std::weak_ptr<int> alive,
                                                     concurrency::Duration wait) -> concurrency::Task<void> {
                                                      try {
                                                          // The cancel() at the top of the next schedule call
                                                          // lands here as a CancellationError, so a superseded
                                                          // timer ends without acting.
                                                          co_await concurrency::sleepFor(wait);
                                                      } catch (const concurrency::CancellationError&) {
                                                          co_return;
                                                      }
                                                      if (alive.expired()) {
                                                          co_return;
                                                      }
                                                      // The handle is cleared before acting, so the purge
                                                      // or the policy task can arm a fresh timer through
                                                      // scheduleRetentionExpiry.
                                                      store->retentionExpiryTask_ = {};
                                                      // After an archive-budget refusal, the purge runs
                                                      // instead of the policy task. The purge then
                                                      // rebuilds the index from disk.
                                                      if (store->published_.archiveCleanupPending.get()) {
                                                          store->purgeInMemoryArchive();
                                                      } else {
                                                          store->startAudioPolicyTask();
                                                      }
                                                  }(this, alive(), retentionTimerDelay(seconds)));
}

// The purge acts only after a failed policy operation or a pending archive cleanup. It does
// nothing while a deletion or a retention change owns the archive.
void DictationHistoryStore::purgeInMemoryArchive() {
    assertOnMain();
    if (!(published_.policyOperationFailed.get() || published_.archiveCleanupPending.get()) || isDeletionInProgress_ ||
        isRetentionChangeInProgress_) {
        return;
    }
    if (archiveIndex_) {
        try {
            archiveIndex_->deleteAllRecords();
        } catch (const std::exception&) {
            // The rebuild below replaces the index anyway.
        }
    }
    // Every in-memory view of the archive is emptied together: catalog, published entries, durable
    // ready IDs, pending cloud IDs and per-entry disk usage. This keeps them consistent with the
    // emptied index until the rebuild refills them.
    catalog_.clear();
    published_.entries.set({});
    durableReadyIDs_.clear();
    pendingCloudDeliveries_.forgetPendingCloudIDs();
    entryDiskUsageBytes_.clear();
    // The revision bump tells observers that the published history changed, even though the
    // entries list may already have been empty.
    published_.historyRevision.set(published_.historyRevision.get() + 1);
    rebuildArchiveIndex();
}

// The policy task is started only when it can act: no task already running, a ready index, and no
// deletion, retention change or failed policy operation. A policy issue blocks it only while the
// policy is enabled.
void DictationHistoryStore::startAudioPolicyTask() {
    assertOnMain();
    const auto lease = currentWriteLease();
    if (audioPolicyTaskV2_.isValid() || !indexIsReady_ || isDeletionInProgress_ || isRetentionChangeInProgress_ ||
        published_.policyOperationFailed.get() ||
        (published_.storagePolicyIssue.get() && published_.storagePolicyV2.get().enabled) ||
        published_.storageChoiceRequired.get() || !lease || !archiveIndex_) {
        return;
    }
    // The task captures the index and lease as they are now. A later remount therefore cannot
    // redirect a running task to another archive.
    audioPolicyTaskV2_ = runtime_.scope().spawn(main_, runAudioPolicyTask(archiveIndex_, *lease));
}

concurrency::Task<void> DictationHistoryStore::runAudioPolicyTask(std::shared_ptr<HistoryArchiveIndex> index,
                                                                  HistoryWriteLease lease) {
    // The liveness token is taken before the first suspension. Every later check and the TaskEnd
    // destructor test it before touching the store.
    const auto alive = this->alive();
    // Whatever the outcome, the task of this mount is over; a later mount's task is not this one's to clear.
    struct TaskEnd {
        DictationHistoryStore* store;
        std::weak_ptr<int> alive;
        HistoryWriteLease lease;
        // The destructor runs on every exit, whether co_return, an exception or completion. It
        // clears the handle only if this mount's lease is still current, so a newer mount's task
        // handle survives.
        ~TaskEnd() {
            if (!alive.expired() && store->leaseIsCurrent(lease)) {
                store->audioPolicyTaskV2_ = {};
            }
        }
    } end{this, alive, lease};

    // The policy is captured by value, so a policy published while I/O runs is detected by
    // comparison rather than silently applied.
    const HistoryStoragePolicyV2 policy = published_.storagePolicyV2.get();
    // This is checked after each suspension. The task stops if the store died, the lease changed,
    // the task was cancelled, or the published policy differs from the one the task started with.
    const auto stillCurrent = [&] {
        return !alive.expired() && leaseIsCurrent(lease) && !concurrency::isCancelled() &&
               published_.storagePolicyV2.get() == policy;
    };
    try {
        const auto protectedIDs = protectedRecordIDs();
        const auto now = configuration_.nowProvider();
        const auto legacyLimit = HistoryArchiveIndex::effectiveLegacyLimit(policy, published_.storageLimit.get());
        // Everything is captured by value because the count runs through performIO, away from the
        // main-thread state.
        auto count = [index, policy, legacyLimit, protectedIDs, now] {
            return index->retentionImpact(policy, legacyLimit, protectedIDs, now);
        };
        const auto impact = co_await performIO(std::move(count));
        if (!stillCurrent()) {
            co_return;
        }
        // A change is applied when the count finds whole entries or audio clips to delete, or when
        // history is disabled and protected IDs exist. Otherwise only the expiry timer is
        // re-armed.
        if (impact.wholeEntryDeletions > 0 || impact.audioOnlyDeletions > 0 ||
            (!policy.enabled && !protectedIDs.empty())) {
            // The preview and apply steps are the same pair a user-initiated policy change goes
            // through. The policy is re-checked between them because the preview suspends.
            auto preview = co_await previewPolicyChange(policy);
            if (!stillCurrent()) {
                co_return;
            }
            co_await applyPolicyChange(policy, std::move(preview), lease, policy);
        } else {
            // Nothing ages out yet, so the timer waits for the next expiry instead.
            scheduleRetentionExpiry();
        }
    } catch (const ReadyResultOutboxError& error) {
        // Only a corrupt-record outbox error, and only while the task is still current, raises
        // storagePolicyIssue. That flag then stops scheduleRetentionExpiry and, while the policy
        // is enabled, startAudioPolicyTask.
        if (error.code() == ReadyResultOutboxErrorCode::corruptRecord && !alive.expired() && leaseIsCurrent(lease) &&
            !concurrency::isCancelled()) {
            published_.storagePolicyIssue.set(true);
        }
    } catch (const std::exception&) {
        // Dropped: the next save, acknowledgement or expiry tries again.
    }
}

} // namespace orvane
