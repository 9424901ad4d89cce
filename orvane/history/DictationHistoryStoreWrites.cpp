// The write side of DictationHistoryStore: leases and admission, owned ready results, saves and acknowledgements.
#include "orvane/history/DictationHistoryStore.h"

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/ReadyResultOutboxServices.h"
#include "orvane/records/RecordJson.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// A history counter that is out of range is treated as unrecoverable. The message goes to stderr
// and the process aborts rather than continuing with wrong accounting.
[[noreturn]] void historyCounterFault(const char* what) {
    std::fprintf(stderr, "fatal: history %s\n", what);
    std::abort();
}

// For example, INT64_MAX plus 1 aborts through historyCounterFault instead of wrapping to a
// negative count.
std::int64_t checkedAdd(std::int64_t a, std::int64_t b, const char* what) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        historyCounterFault(what);
    }
    return sum;
}

} // namespace

// A null completion is dropped. Otherwise the result is posted to the main queue, so the caller's
// completion runs after admitAcceptedSave has returned.
void DictationHistoryStore::deliverSaveResult(std::function<void(HistorySaveResult)> completion,
                                              HistorySaveResult result) {
    if (!completion) {
        return;
    }
    // Never inside the call that admitted or refused the save.
    main_.post([completion = std::move(completion), result] { completion(result); });
}

// The checks run in order: accounting, failed policy, mounted lease, caller lease, policy, audio
// trimming, memory budget, transcript size, deletion. Each refusal delivers exactly one result,
// and nothing is reserved until every check has passed.
void DictationHistoryStore::admitAcceptedSave(SaveRequest request, std::optional<HistoryWriteLease> lease,
                                              std::function<void(HistorySaveResult)> completion) {
    assertOnMain();
    // A save is refused while archive accounting is incomplete. The pause is set again here in
    // case availability was changed since.
    if (published_.archiveAccountingIncomplete.get()) {
        setAvailability(HistoryWriteAvailability::PausedArchiveAccounting{});
        return deliverSaveResult(std::move(completion), HistorySaveResult::rejected);
    }
    if (published_.policyOperationFailed.get()) {
        return deliverSaveResult(std::move(completion), HistorySaveResult::failed);
    }
    const auto current = currentWriteLease();
    if (!current) {
        logger_.info("History save skipped — no mounted account");
        return deliverSaveResult(std::move(completion), HistorySaveResult::rejected);
    }
    if (!lease) {
        logger_.error("History save rejected — missing account lease");
        return deliverSaveResult(std::move(completion), HistorySaveResult::rejected);
    }
    // A lease from an earlier mount or generation no longer equals the current one, so its save is
    // refused instead of landing in the wrong account.
    if (*lease != *current) {
        logger_.error("History save rejected — stale account lease");
        return deliverSaveResult(std::move(completion), HistorySaveResult::rejected);
    }
    const auto policy = storagePolicy(*namespaceDirectoryName_);
    if (!policy.enabled) {
        return deliverSaveResult(std::move(completion), HistorySaveResult::disabledByPolicy);
    }
    // Audio is dropped before the budget check, so a save under an audio policy of none, or one
    // explicitly not retaining audio, reserves no audio bytes.
    if (policy.audio == HistoryAudioPolicy::none) {
        request.audioM4A.clear();
        request.audioRetained = false;
    } else if (request.audioRetained == std::optional<bool>(false)) {
        request.audioM4A.clear();
    }
    const auto audioBytes = static_cast<std::int64_t>(request.audioM4A.size());
    // The budget is written as a limit minus audioBytes compared with the pending total, which
    // avoids overflowing the sum. Negative counters count as exhausted. For example, with a limit
    // of 100 MB, 90 MB pending and a 20 MB clip, 100 - 20 < 90, so the save is refused.
    if (pendingAcceptedSaveCount_ < 0 || pendingAcceptedSaveBytes_ < 0 || audioBytes > kAcceptedSaveAudioLimit ||
        pendingAcceptedSaveCount_ >= kMaximumPendingAcceptedSaves ||
        kPendingAcceptedAudioLimit - audioBytes < pendingAcceptedSaveBytes_) {
        setAvailability(HistoryWriteAvailability::PausedMemoryBudget{});
        logger_.error("History save paused — memory_budget");
        return deliverSaveResult(std::move(completion), HistorySaveResult::rejected);
    }
    // Both the transcript and the optional raw transcript must fit kTranscriptLimit. Either one
    // exceeding it pauses saving on the metadata budget.
    if (request.transcript.size() > kTranscriptLimit ||
        (request.rawTranscript && request.rawTranscript->size() > kTranscriptLimit)) {
        setAvailability(HistoryWriteAvailability::PausedMemoryBudget{});
        logger_.error("History save paused — metadata_budget");
        return deliverSaveResult(std::move(completion), HistorySaveResult::rejected);
    }
    // This return needs no budget release, because the reservation is made only after this check.
    if (isDeletionInProgress_) {
        logger_.info("History save skipped — local deletion in progress");
        return deliverSaveResult(std::move(completion), HistorySaveResult::rejected);
    }
    // From here on, the count and bytes are reserved. performSave releases them on each of its
    // early returns, or the posted outcome releases them once the write finishes.
    pendingAcceptedSaveCount_ = checkedAdd(pendingAcceptedSaveCount_, 1, "accepted-save count overflow");
    pendingAcceptedSaveBytes_ = checkedAdd(pendingAcceptedSaveBytes_, audioBytes, "accepted-save bytes overflow");
    AcceptedHistorySave save;
    save.requestID = request.requestID;
    save.transcript = std::move(request.transcript);
    save.rawTranscript = std::move(request.rawTranscript);
    // Dictation stages are kept only if they validate against this save's request ID. Otherwise
    // the entry is saved without them.
    if (request.dictationStages && request.dictationStages->isValid(request.requestID)) {
        save.dictationStages = std::move(request.dictationStages);
    }
    save.recovery = std::move(request.recovery);
    save.audioM4A = std::move(request.audioM4A);
    save.audioRetained = request.audioRetained;
    save.durationSeconds = request.durationSeconds;
    save.createdAt = request.createdAt;
    save.createdAtIsKnown = request.createdAtIsKnown;
    // The directory, namespace and storage generation are fixed at admission. applySaveOutcome
    // uses them to ignore outcomes that finish after a remount.
    save.directory = *directory_;
    save.namespaceDirectoryName = *namespaceDirectoryName_;
    save.generationAtEnqueue = storageGeneration_;
    save.completion = std::move(completion);
    // While a retention change runs, admitted saves keep their reservation and wait in order until
    // flushDeferredRetentionSaves replays them.
    if (isRetentionChangeInProgress_) {
        deferredRetentionSaves_.push_back(std::move(save));
    } else {
        performSave(std::move(save));
    }
}

void DictationHistoryStore::flushDeferredRetentionSaves() {
    // The list is swapped out before the loop, so a save that is deferred again while replaying
    // goes into the fresh list instead of the one being iterated.
    auto saves = std::exchange(deferredRetentionSaves_, {});
    for (auto& save : saves) {
        performSave(std::move(save));
    }
}

// The policy is checked again because a deferred save may run after the policy changed. An early
// return releases exactly the audio bytes it reserved.
void DictationHistoryStore::performSave(AcceptedHistorySave save) {
    const auto admittedAudio = static_cast<std::int64_t>(save.audioM4A.size());
    if (published_.policyOperationFailed.get()) {
        releaseAcceptedSaveBudget(admittedAudio);
        return deliverSaveResult(std::move(save.completion), HistorySaveResult::failed);
    }
    const auto policy = storagePolicy(save.namespaceDirectoryName);
    if (!policy.enabled) {
        releaseAcceptedSaveBudget(admittedAudio);
        return deliverSaveResult(std::move(save.completion), HistorySaveResult::disabledByPolicy);
    }
    // Audio is kept only if the policy allows it and the caller did not explicitly pass false. An
    // unset audioRetained keeps audio.
    const bool keepAudio = policy.audio != HistoryAudioPolicy::none && save.audioRetained != std::optional<bool>(false);
    DictationHistoryEntry entry;
    entry.id = save.requestID;
    entry.createdAt = save.createdAt;
    entry.createdAtIsKnown = save.createdAtIsKnown;
    entry.transcript = save.transcript;
    entry.rawTranscript = save.rawTranscript;
    entry.recovery = save.recovery;
    entry.durationSeconds = save.durationSeconds;
    if (save.dictationStages && save.dictationStages->isValid(save.requestID)) {
        entry.dictationStages = save.dictationStages;
    }
    // When audio is dropped, the entry records a size of zero and audioRetained as false, even if
    // the caller had left it unset.
    entry.audioFileSizeBytes = keepAudio ? admittedAudio : 0;
    entry.audioRetained = keepAudio ? save.audioRetained : std::optional<bool>(false);

    const auto legacy = HistoryArchiveIndex::effectiveLegacyLimit(policy, published_.storageLimit.get());
    // The byte budget handed to the writer comes from the policy together with the legacy storage
    // limit. The writer reports archiveBudget when the save would exceed it.
    const auto budget = HistoryArchiveIndex::walkByteLimit(policy, legacy);
    auto protectedIDs = protectedRecordIDs();
    // The publication count rises before I/O and falls in the posted outcome.
    // acknowledgeLiveReadyResult and waitForPendingHistoryPublications wait on it.
    ++pendingHistoryPublicationCount_;

    HistorySaveFiles::Request request;
    request.entry = std::move(entry);
    request.directory = save.directory;
    request.budget = budget;
    request.index = archiveIndex_;
    request.protectedIDs = std::move(protectedIDs);
    // The audio is copied rather than moved. save.audioM4A keeps its size so the outcome can
    // release the same byte count that admission reserved.
    auto audio = keepAudio ? save.audioM4A : std::vector<std::uint8_t>{};
    // Files are written on the I/O queue. The request, audio, save and configuration providers
    // travel into the closure by value.
    ioQueue_->async([this, alive = alive(), request = std::move(request), audio = std::move(audio),
                     save = std::move(save), capacity = configuration_.availableCapacityProvider,
                     spool = configuration_.captureSpool, recoveryRoot = configuration_.recoveryRootDirectory,
                     logger = logger_]() mutable {
        request.audio = audio;
        const HistorySaveFiles files(boundary_, migration_, capacity, logger);
        const auto outcome = files.write(request);
        bool indexed = false;
        // Only a committed write is indexed and retires its capture spool. Failed or
        // budget-refused writes leave both untouched.
        if (outcome.kind == HistorySaveIOOutcome::Kind::committed) {
            if (request.index) {
                try {
                    const auto metadata = HistoryEntryMetadata::of(outcome.entry);
                    // The index row's total size is the metadata file bytes plus the audio bytes.
                    // Its audio size is taken from the metadata.
                    request.index->upsert(metadata, outcome.metadataBytes + outcome.entry.audioFileSizeBytes,
                                          metadata.audioFileSizeBytes, HistorySearchText::of(outcome.entry));
                    indexed = true;
                } catch (const std::exception&) {
                    // Reported through the missing index row: the accounting rebuild repairs it.
                }
            }
            // An entry that is still an unfinished recovery keeps its capture spool, so its
            // recovery data stays available.
            if (!outcome.entry.isUnfinishedRecovery()) {
                try {
                    HistorySaveFiles::retireCaptureSpool(spool, outcome.entry, recoveryRoot,
                                                         save.namespaceDirectoryName);
                } catch (const std::exception&) {
                    // The spool is the capture side's; its failures never change the save.
                }
            }
        }
        main_.post([this, alive, save = std::move(save), outcome, indexed]() mutable {
            const bool present = !alive.expired();
            // If the store is gone, no state is touched, but the completion below still runs. A
            // caller therefore always gets committed or failed.
            if (present) {
                applySaveOutcome(save, outcome, indexed);
                releaseAcceptedSaveBudget(static_cast<std::int64_t>(save.audioM4A.size()));
                finishHistoryPublication();
            }
            if (save.completion) {
                save.completion(outcome.kind == HistorySaveIOOutcome::Kind::committed ? HistorySaveResult::committed
                                                                                      : HistorySaveResult::failed);
            }
        });
    });
}

void DictationHistoryStore::applySaveOutcome(const AcceptedHistorySave& save, const HistorySaveIOOutcome& outcome,
                                             bool indexed) {
    // An outcome from an earlier storage generation or another namespace changes nothing here,
    // though its completion has already been chosen.
    if (save.generationAtEnqueue != storageGeneration_ || namespaceDirectoryName_ != save.namespaceDirectoryName) {
        return;
    }
    using Kind = HistorySaveIOOutcome::Kind;
    switch (outcome.kind) {
    case Kind::lowDisk:
        setAvailability(HistoryWriteAvailability::pausedLowDisk(*outcome.availableBytes, kWriteReserveBytes));
        logger_.error("History save paused — low_disk", {{"available_bytes", *outcome.availableBytes}});
        break;
    case Kind::capacityUnavailable:
        setAvailability(HistoryWriteAvailability::pausedCapacityUnavailable(kWriteReserveBytes));
        logger_.error("History save paused — disk_capacity_unavailable");
        break;
    // An archive-budget refusal marks cleanup as pending and arms a 30 s timer. When that timer
    // fires, it purges the in-memory archive and rebuilds the index.
    case Kind::archiveBudget:
        published_.archiveCleanupPending.set(true);
        setAvailability(HistoryWriteAvailability::PausedArchiveBudget{outcome.maximumBytes});
        scheduleRetentionExpiry(std::chrono::seconds(30));
        break;
    case Kind::failed:
        // A failed write that asks for reconciliation marks accounting as incomplete. The check at
        // the end of this function then starts a rebuild.
        if (outcome.reconcile) {
            published_.archiveAccountingIncomplete.set(true);
            published_.historyRevision.set(published_.historyRevision.get() + 1);
        }
        // With no disk reading, saving pauses as capacity unavailable. A reading below the reserve
        // pauses on low disk. A failure with enough space leaves availability as it was.
        if (!outcome.availableBytes) {
            setAvailability(HistoryWriteAvailability::pausedCapacityUnavailable(kWriteReserveBytes));
        } else if (*outcome.availableBytes < kWriteReserveBytes) {
            setAvailability(HistoryWriteAvailability::pausedLowDisk(*outcome.availableBytes, kWriteReserveBytes));
        }
        break;
    case Kind::committed: {
        // The file committed but its index row is missing. This raises the policy issue and forces
        // an accounting rebuild to repair the index.
        if (!indexed) {
            published_.storagePolicyIssue.set(true);
            published_.archiveAccountingIncomplete.set(true);
            published_.historyRevision.set(published_.historyRevision.get() + 1);
        }
        const auto& entry = outcome.entry;
        // An ID already in the catalog is not added twice. Its disk usage, revision and
        // availability stay as they were.
        if (catalogContains(entry.id)) {
            break;
        }
        catalog_.push_back(HistoryEntryMetadata::of(entry));
        auto entries = published_.entries.get();
        // Any older published copy with the same ID is removed before the new entry is inserted
        // and everything is sorted.
        std::erase_if(entries, [&](const DictationHistoryEntry& e) { return e.id == entry.id; });
        entries.push_back(entry);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return isInHistoryOrder(a, b); });
        // The list is truncated after the sort, so only the first kPublishedEntryLimit entries in
        // history order stay published. The catalog is trimmed the same way to kCatalogLimit.
        if (entries.size() > kPublishedEntryLimit) {
            entries.resize(kPublishedEntryLimit);
        }
        published_.entries.set(std::move(entries));
        std::stable_sort(catalog_.begin(), catalog_.end(),
                         [](const auto& a, const auto& b) { return isInHistoryOrder(a, b); });
        if (catalog_.size() > kCatalogLimit) {
            catalog_.resize(kCatalogLimit);
        }
        // The entry's disk usage is its audio bytes plus its metadata file bytes, with overflow
        // checked.
        entryDiskUsageBytes_[entry.id] =
            checkedAdd(entry.audioFileSizeBytes, outcome.metadataBytes, "disk usage overflow");
        published_.historyRevision.set(published_.historyRevision.get() + 1);
        refreshCatalog();
        setAvailability(HistoryWriteAvailability::writable());
        // A new entry can push the archive past its retention policy, so the policy task is
        // started. Its own guards decide whether it actually runs.
        startAudioPolicyTask();
        break;
    }
    }
    // This runs after every outcome kind and pauses writes for accounting.
    // markArchiveAccountingIncomplete starts at most one rebuild.
    if (published_.archiveAccountingIncomplete.get()) {
        markArchiveAccountingIncomplete();
    }
}

// This reports true while any save, journal write, publication, deferred save, deletion or
// retention change is outstanding.
bool DictationHistoryStore::hasPendingWrites() const {
    return pendingAcceptedSaveCount_ > 0 || pendingCloudDeliveries_.hasPendingJournalWrites() ||
           pendingHistoryPublicationCount_ > 0 || !deferredRetentionSaves_.empty() || isDeletionInProgress_ ||
           isRetentionChangeInProgress_;
}

void DictationHistoryStore::releaseAcceptedSaveBudget(std::int64_t audioBytes) {
    // The count is clamped at zero. For example, releasing with no pending saves leaves 0 rather
    // than -1.
    pendingAcceptedSaveCount_ = std::max<std::int64_t>(0, pendingAcceptedSaveCount_ - 1);
    std::int64_t remaining = 0;
    // Only an int64 overflow of the subtraction aborts. A plain negative remainder is clamped to
    // zero.
    if (__builtin_sub_overflow(pendingAcceptedSaveBytes_, audioBytes, &remaining)) {
        historyCounterFault("accepted-save bytes underflow");
    }
    pendingAcceptedSaveBytes_ = std::max<std::int64_t>(0, remaining);
    // The memory-budget pause is re-evaluated only once the last pending save has finished.
    if (pendingAcceptedSaveCount_ == 0 &&
        published_.writeAvailability->as<HistoryWriteAvailability::PausedMemoryBudget>()) {
        refreshWriteAvailability();
    }
}

void DictationHistoryStore::finishHistoryPublication() {
    // Finishing more publications than were started is treated as corrupted accounting and aborts.
    if (pendingHistoryPublicationCount_ <= 0) {
        historyCounterFault("publication finished more often than started");
    }
    if (--pendingHistoryPublicationCount_ == 0) {
        // Waiters are swapped out before being resumed, so a waiter that registers again during
        // resumption joins a fresh list.
        auto waiters = std::exchange(pendingHistoryPublicationWaiters_, {});
        for (const auto& waiter : waiters) {
            waiter.resume();
        }
    }
}

// When no publication is pending, this returns at once. Otherwise the caller suspends until
// finishHistoryPublication brings the count to zero.
concurrency::Task<void> DictationHistoryStore::waitForPendingHistoryPublications() {
    if (pendingHistoryPublicationCount_ < 1) {
        co_return;
    }
    co_await concurrency::withContinuation<void>(
        [this](concurrency::Continuation<void> waiter) { pendingHistoryPublicationWaiters_.push_back(waiter); });
}

void DictationHistoryStore::markArchiveAccountingIncomplete() {
    published_.archiveAccountingIncomplete.set(true);
    setAvailability(HistoryWriteAvailability::PausedArchiveAccounting{});
    // accountingRebuildScheduled_ allows only one rebuild to start. While it is set, further calls
    // only re-assert the flag and the pause.
    if (!accountingRebuildScheduled_) {
        accountingRebuildScheduled_ = true;
        rebuildArchiveIndex();
    }
}

void DictationHistoryStore::scheduleAccountingRetry() {
    // Any earlier retry is cancelled first, so at most one retry is pending.
    accountingRetryTask_.cancel();
    accountingRetryTask_ =
        runtime_.scope().spawn(main_,
                               [](DictationHistoryStore* store, std::weak_ptr<int> alive,
                                  std::optional<HistoryWriteLease> remembered) -> concurrency::Task<void> {
                                   try {
                                       co_await concurrency::sleepFor(30s);
                                   } catch (const concurrency::CancellationError&) {
                                       co_return;
                                   }
                                   // The retry is dropped if the store died or the mount changed
                                   // during the 30 s wait. The remembered lease, possibly empty,
                                   // must still equal the current one.
                                   if (alive.expired() || store->currentWriteLease() != remembered) {
                                       co_return;
                                   }
                                   store->accountingRetryTask_ = {};
                                   store->retryArchiveAccounting();
                               }(this, alive(), currentWriteLease()));
}

void DictationHistoryStore::retryArchiveAccounting() {
    // A retry runs only when accounting is incomplete, no rebuild is already scheduled, no
    // deletion or retention change is running, and a directory is mounted.
    if (!published_.archiveAccountingIncomplete.get() || accountingRebuildScheduled_ || isDeletionInProgress_ ||
        isRetentionChangeInProgress_ || !directory_) {
        return;
    }
    accountingRetryTask_.cancel();
    accountingRetryTask_ = {};
    markArchiveAccountingIncomplete();
}

// ---- Owned and volatile ready results.

ReadyResultOutboxPayload DictationHistoryStore::audioFreeIfRequired(ReadyResultOutboxPayload payload,
                                                                    const std::string& namespaceDirectoryName) const {
    // Audio is stripped when the namespace's policy is none or when the entry itself does not keep
    // audio. Both the entry and the audio bytes lose it.
    if (storagePolicy(namespaceDirectoryName).audio == HistoryAudioPolicy::none || !payload.entry.keepsAudio()) {
        payload.entry = payload.entry.withoutAudio();
        payload.audioM4A.clear();
    }
    return payload;
}

bool DictationHistoryStore::admitOwnedReadyResult(ReadyResultOutboxPayload payload,
                                                  std::optional<HistoryWriteLease> lease,
                                                  std::shared_ptr<HistoryCaptureRecoveryLease> recoveryLease) {
    assertOnMain();
    // The result is refused without being held on deletion, retention change, policy failure, a
    // stale lease, payloads over the admission limits, or history disabled for the lease's
    // namespace.
    if (isDeletionInProgress_ || isRetentionChangeInProgress_ || published_.policyOperationFailed.get() ||
        !leaseIsCurrent(lease) || !payload.meetsAdmissionLimits() ||
        !storagePolicy(lease->namespaceDirectoryName).enabled) {
        return false;
    }
    // Audio is stripped before the duplicate comparison, so a repeated admission compares equal to
    // the already trimmed copy that is held.
    payload = audioFreeIfRequired(std::move(payload), lease->namespaceDirectoryName);
    const auto id = payload.entry.id;
    if (const auto held = ownedReadyResults_.find(id); held != ownedReadyResults_.end()) {
        auto& result = held->second;
        // A repeat with the same ID is accepted only if it has the same namespace and an identical
        // payload. Anything else under that ID is refused.
        if (result.namespaceDirectoryName != lease->namespaceDirectoryName || !(result.payload == payload)) {
            return false;
        }
        if (!result.recoveryLease && recoveryLease) {
            result.recoveryLease = std::move(recoveryLease);
        }
        // A held result that is not currently saving gets its save restarted, along with any other
        // idle results of the mounted namespace.
        if (!result.isSaving) {
            resumeOwnedReadyResultSaves();
        }
        return true;
    }
    const auto audioBytes = static_cast<std::int64_t>(payload.audioM4A.size());
    // This uses the same subtraction form as the accepted-save budget, so adding the new audio
    // cannot overflow the check.
    if (ownedReadyResults_.size() >= kMaximumOwnedResults ||
        kOwnedAudioLimit - audioBytes < ownedReadyResultAudioBytes_) {
        return false;
    }
    // A fresh random token identifies this holding. Later stage completions and resaves compare
    // tokens, so they ignore results that were released and admitted again under the same ID.
    OwnedReadyResult result{crypto_.randomUuid(), lease->namespaceDirectoryName, std::move(payload), true,
                            std::move(recoveryLease)};
    // A copy stays in the map while the original moves into the save, so the volatile list shows
    // it as saving at once.
    ownedReadyResults_[id] = result;
    ownedReadyResultAudioBytes_ = checkedAdd(ownedReadyResultAudioBytes_, audioBytes, "owned audio overflow");
    publishVolatileReadyResults();
    saveOwnedReadyResult(std::move(result), *lease);
    return true;
}

bool DictationHistoryStore::retainVolatileReadyResult(ReadyResultOutboxPayload payload,
                                                      const std::string& namespaceDirectoryName,
                                                      std::shared_ptr<HistoryCaptureRecoveryLease> recoveryLease) {
    assertOnMain();
    // This follows the same rules as admitOwnedReadyResult, except that no write lease is required
    // and nothing starts saving. The result stays volatile until resumeOwnedReadyResultSaves picks
    // it up.
    if (isDeletionInProgress_ || isRetentionChangeInProgress_ || published_.policyOperationFailed.get() ||
        !payload.meetsAdmissionLimits() || !storagePolicy(namespaceDirectoryName).enabled) {
        return false;
    }
    payload = audioFreeIfRequired(std::move(payload), namespaceDirectoryName);
    const auto id = payload.entry.id;
    if (const auto held = ownedReadyResults_.find(id); held != ownedReadyResults_.end()) {
        auto& result = held->second;
        if (result.namespaceDirectoryName != namespaceDirectoryName || !(result.payload == payload)) {
            return false;
        }
        if (!result.recoveryLease && recoveryLease) {
            result.recoveryLease = std::move(recoveryLease);
        }
        return true;
    }
    const auto audioBytes = static_cast<std::int64_t>(payload.audioM4A.size());
    if (ownedReadyResults_.size() >= kMaximumOwnedResults ||
        audioBytes > kOwnedAudioLimit - ownedReadyResultAudioBytes_) {
        return false;
    }
    ownedReadyResults_[id] = OwnedReadyResult{crypto_.randomUuid(), namespaceDirectoryName, std::move(payload), false,
                                              std::move(recoveryLease)};
    ownedReadyResultAudioBytes_ = checkedAdd(ownedReadyResultAudioBytes_, audioBytes, "owned audio overflow");
    publishVolatileReadyResults();
    return true;
}

void DictationHistoryStore::publishVolatileReadyResults() {
    // Summaries cover only results of the mounted namespace, newest first. With nothing mounted,
    // the list is empty.
    std::vector<VolatileReadyResultSummary> summaries;
    if (mountedNamespace_) {
        for (const auto& [id, result] : ownedReadyResults_) {
            if (result.namespaceDirectoryName == mountedNamespace_->directoryName()) {
                summaries.push_back(VolatileReadyResultSummary::of(result.payload.entry, result.isSaving));
            }
        }
        std::stable_sort(summaries.begin(), summaries.end(),
                         [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    }
    // The published list is replaced only when it differs, so observers are not notified for an
    // unchanged list.
    if (published_.volatileReadyResults.get() != summaries) {
        published_.volatileReadyResults.set(std::move(summaries));
    }
}

void DictationHistoryStore::resumeOwnedReadyResultSaves() {
    assertOnMain();
    const auto lease = currentWriteLease();
    // Saves resume only under the current lease, with history enabled and no failed policy
    // operation or retention change.
    if (published_.policyOperationFailed.get() || isRetentionChangeInProgress_ ||
        !published_.storagePolicyV2->enabled || !lease) {
        return;
    }
    // Accounting is retried first, so a resumed save is not refused at admission by the accounting
    // pause left over from earlier.
    if (published_.archiveAccountingIncomplete.get()) {
        retryArchiveAccounting();
    }
    // Results are copied out and marked as saving before any save starts. saveOwnedReadyResult
    // then looks up and updates map entries after the loop has finished.
    std::vector<OwnedReadyResult> resumed;
    for (auto& [id, result] : ownedReadyResults_) {
        if (result.namespaceDirectoryName == lease->namespaceDirectoryName && !result.isSaving) {
            result.isSaving = true;
            resumed.push_back(result);
        }
    }
    for (auto& result : resumed) {
        saveOwnedReadyResult(std::move(result), *lease);
    }
    publishVolatileReadyResults();
}

std::optional<std::string> DictationHistoryStore::volatileReadyResultTranscript(const platform::Uuid& id) const {
    const auto held = ownedReadyResults_.find(id);
    // A transcript is returned only for a held result that belongs to the mounted namespace.
    if (!mountedNamespace_ || held == ownedReadyResults_.end() ||
        held->second.namespaceDirectoryName != mountedNamespace_->directoryName()) {
        return std::nullopt;
    }
    return held->second.payload.entry.transcript;
}

void DictationHistoryStore::saveOwnedReadyResult(OwnedReadyResult result, HistoryWriteLease lease) {
    // When a save cannot start, the held result is marked as not saving and a 30 s retry is armed
    // instead.
    if (!leaseIsCurrent(lease) || !mountedNamespace_ || configuration_.accountRootDirectory.empty() ||
        isDeletionInProgress_ || isRetentionChangeInProgress_ || published_.policyOperationFailed.get() ||
        !published_.storagePolicyV2->enabled) {
        markOwnedReadyResultNotSaving(result);
        return;
    }
    // The policy may have changed since admission, so audio can be stripped now. The owned total
    // changes by the difference: for example, a 1,000,000-byte clip dropped lowers the total by
    // 1,000,000.
    const auto before = static_cast<std::int64_t>(result.payload.audioM4A.size());
    result.payload = audioFreeIfRequired(std::move(result.payload), result.namespaceDirectoryName);
    ownedReadyResultAudioBytes_ += static_cast<std::int64_t>(result.payload.audioM4A.size()) - before;
    // The held copy is updated only if it is still this holding, matched by token, so a newer
    // holding under the same ID is left alone.
    if (auto held = ownedReadyResults_.find(result.payload.entry.id);
        held != ownedReadyResults_.end() && held->second.token == result.token) {
        held->second = result;
    }
    const auto generation = storageGeneration_;
    ioQueue_->async([this, alive = alive(), result = std::move(result), generation, lease,
                     name = mountedNamespace_->directoryName(), root = configuration_.accountRootDirectory,
                     capacity = configuration_.availableCapacityProvider]() mutable {
        std::exception_ptr failure;
        try {
            // The outbox commit runs on the I/O queue. Any exception is captured as an
            // exception_ptr and handed back to the main queue rather than thrown there.
            auto& outbox = outbox_.outbox();
            (void)outbox.commit(result.payload, root, name, outbox.atomicWriter(), capacity);
        } catch (...) {
            failure = std::current_exception();
        }
        main_.post([this, alive, result = std::move(result), failure, generation, lease]() mutable {
            if (!alive.expired()) {
                finishOwnedReadyResultStaging(std::move(result), failure, generation, lease);
            }
        });
    });
}

void DictationHistoryStore::finishOwnedReadyResultStaging(OwnedReadyResult staged, std::exception_ptr failure,
                                                          std::uint64_t generation, HistoryWriteLease lease) {
    const auto id = staged.payload.entry.id;
    const auto held = ownedReadyResults_.find(id);
    // A completion for a result that was released or replaced, so that its token differs, is
    // ignored.
    if (held == ownedReadyResults_.end() || held->second.token != staged.token) {
        return;
    }
    // A failed stage returns the result to volatile, unsaved state and arms the 30 s retry.
    if (failure) {
        held->second.isSaving = false;
        publishVolatileReadyResults();
        scheduleVolatileReadyResultRetry();
        return;
    }
    // The stage counts as current only if neither the storage generation nor the lease changed
    // while the commit ran.
    const bool current = generation == storageGeneration_ && leaseIsCurrent(lease);
    if (current) {
        if (callbacks_.onReadyResultDurablyStaged) {
            callbacks_.onReadyResultDurablyStaged(id, lease);
        }
        // The recovery copy is discarded on the I/O queue, and only after the outbox holds the
        // result durably under the current mount.
        if (staged.recoveryLease) {
            ioQueue_->async([recoveryLease = staged.recoveryLease, name = staged.namespaceDirectoryName, id] {
                recoveryLease->discardAfterDurableStage(name, id);
            });
        }
    }
    // The ID is recorded as durable while the lease is current, even when the generation check
    // above failed.
    if (leaseIsCurrent(lease)) {
        durableReadyIDs_.insert(id);
    }
    // The in-memory copy is released once staging succeeded, whether or not the mount is still
    // current.
    releaseOwnedReadyResult(id);
    if (!current) {
        return; // the outbox copy waits for the replay at the next mount of its account
    }
    const auto& entry = staged.payload.entry;
    // The save is rebuilt from the staged payload, so the history entry matches the outbox copy
    // that the acknowledgement later compares against. No recovery data is passed.
    SaveRequest request{entry.id,
                        entry.transcript,
                        entry.rawTranscript,
                        entry.dictationStages,
                        staged.payload.audioM4A,
                        entry.durationSeconds,
                        entry.audioRetained,
                        std::nullopt,
                        entry.createdAt,
                        entry.createdAtIsKnown};
    // The completion acknowledges the outbox copy after the save. It reports the outcome to the
    // live-result callback only while the store is alive.
    admitAcceptedSave(
        std::move(request), lease,
        acknowledgingCompletion(staged.payload, lease,
                                [this, alive = alive()](HistorySaveResult, ReadyResultAcknowledgeResult result) {
                                    if (!alive.expired() && callbacks_.onLiveReadyResultAcknowledged) {
                                        callbacks_.onLiveReadyResultAcknowledged(result);
                                    }
                                }));
}

void DictationHistoryStore::markOwnedReadyResultNotSaving(const OwnedReadyResult& result) {
    // Only the holding with a matching token is marked as not saving. This mirrors the check in
    // finishOwnedReadyResultStaging.
    const auto held = ownedReadyResults_.find(result.payload.entry.id);
    if (held == ownedReadyResults_.end() || held->second.token != result.token) {
        return;
    }
    held->second.isSaving = false;
    publishVolatileReadyResults();
    scheduleVolatileReadyResultRetry();
}

void DictationHistoryStore::releaseOwnedReadyResult(const platform::Uuid& id) {
    const auto held = ownedReadyResults_.find(id);
    if (held == ownedReadyResults_.end()) {
        return;
    }
    // The owned audio total drops by the held copy's audio size before the entry is erased.
    ownedReadyResultAudioBytes_ -= static_cast<std::int64_t>(held->second.payload.audioM4A.size());
    ownedReadyResults_.erase(held);
    publishVolatileReadyResults();
}

void DictationHistoryStore::scheduleVolatileReadyResultRetry() {
    // At most one retry task exists, and none is armed while no namespace is mounted.
    if (volatileReadyResultRetryTask_.isValid() || !mountedNamespace_) {
        return;
    }
    // A retry is armed only if some result of the mounted namespace is sitting idle and not
    // saving.
    const bool anyVolatile = std::any_of(ownedReadyResults_.begin(), ownedReadyResults_.end(), [&](const auto& item) {
        return item.second.namespaceDirectoryName == mountedNamespace_->directoryName() && !item.second.isSaving;
    });
    if (!anyVolatile) {
        return;
    }
    volatileReadyResultRetryTask_ = runtime_.scope().spawn(
        main_, [](DictationHistoryStore* store, std::weak_ptr<int> alive) -> concurrency::Task<void> {
            try {
                co_await concurrency::sleepFor(30s);
            } catch (const concurrency::CancellationError&) {
                co_return;
            }
            if (alive.expired()) {
                co_return;
            }
            // The handle is cleared before resuming, so the failures it triggers can arm the next
            // retry.
            store->volatileReadyResultRetryTask_ = {};
            store->resumeOwnedReadyResultSaves();
        }(this, alive()));
}

// ---- Acknowledging a live result after its save.

std::function<void(HistorySaveResult)> DictationHistoryStore::acknowledgingCompletion(
    ReadyResultOutboxPayload payload, std::optional<HistoryWriteLease> lease,
    std::function<void(HistorySaveResult, ReadyResultAcknowledgeResult)> callback) {
    // If the store is gone when the save finishes, the callback receives staleAccount and no
    // acknowledgement is attempted.
    return [this, alive = alive(), payload = std::move(payload), lease, callback](HistorySaveResult saved) {
        if (alive.expired()) {
            if (callback) {
                callback(saved, ReadyResultAcknowledgeResult::staleAccount());
            }
            return;
        }
        // The acknowledgement runs as a task on the main queue. The payload, lease and callback
        // are passed to it as copies.
        runtime_.scope().spawn(
            main_,
            [](DictationHistoryStore* store, ReadyResultOutboxPayload payload, std::optional<HistoryWriteLease> lease,
               HistorySaveResult saved, std::function<void(HistorySaveResult, ReadyResultAcknowledgeResult)> callback)
                -> concurrency::Task<void> {
                const auto result = co_await store->acknowledgeLiveReadyResult(std::move(payload), lease, saved);
                if (callback) {
                    callback(saved, result);
                }
            }(this, payload, lease, saved, callback));
    };
}

concurrency::Task<ReadyResultAcknowledgeResult> DictationHistoryStore::acknowledgeLiveReadyResult(
    ReadyResultOutboxPayload payload, std::optional<HistoryWriteLease> lease, HistorySaveResult saveResult) {
    // Only a committed save can remove the outbox copy. Any other result leaves it staged.
    if (saveResult != HistorySaveResult::committed) {
        co_return ReadyResultAcknowledgeResult::historyNotCommitted();
    }
    if (isDeletionInProgress_ || !leaseIsCurrent(lease) || !mountedNamespace_ ||
        configuration_.accountRootDirectory.empty()) {
        co_return ReadyResultAcknowledgeResult::staleAccount();
    }
    const auto generation = storageGeneration_;
    const std::string name = mountedNamespace_->directoryName();
    auto& clocks = main_.clocks();
    const auto started = clocks.uptime();
    // The loop waits up to 2 s for pending history publications, polling every 50 ms and ignoring
    // cancellation. If about 40 polls are not enough, it gives up with historyNotRetained.
    while (pendingHistoryPublicationCount_ >= 1) {
        if (clocks.uptime() - started >= 2s) {
            co_return ReadyResultAcknowledgeResult::historyNotRetained();
        }
        co_await concurrency::sleepForIgnoringCancellation(50ms);
        // Each wake re-checks the mount and returns staleAccount if the generation, directory or
        // namespace changed, or a deletion started.
        if (storageGeneration_ != generation || !directory_ ||
            namespaceDirectoryName_ != lease->namespaceDirectoryName || storageGeneration_ != lease->generation ||
            isDeletionInProgress_) {
            co_return ReadyResultAcknowledgeResult::staleAccount();
        }
    }
    if (storageGeneration_ != generation || !leaseIsCurrent(lease) || isDeletionInProgress_) {
        co_return ReadyResultAcknowledgeResult::staleAccount();
    }
    // A retention change may be deleting this entry, so the outbox copy is kept.
    if (isRetentionChangeInProgress_) {
        co_return ReadyResultAcknowledgeResult::historyNotRetained();
    }
    std::optional<HistoryEntryMetadata> metadata;
    try {
        // The entry must have an index row. A missing row or a lookup error keeps the outbox copy.
        metadata = archiveIndex_ ? archiveIndex_->metadata(payload.entry.id) : std::nullopt;
    } catch (const std::exception&) {
        metadata.reset();
    }
    if (!metadata) {
        co_return ReadyResultAcknowledgeResult::historyNotRetained();
    }
    if (!directory_) {
        co_return ReadyResultAcknowledgeResult::staleAccount();
    }
    auto result = ReadyResultAcknowledgeResult::removed();
    try {
        // Named first: a lambda temporary with class-type captures inside a co_await operand is destroyed twice.
        auto verifyAndRemove = [this, metadata = *metadata, payload, directory = *directory_, name,
                                root = configuration_.accountRootDirectory] {
            // File names are the entry's ID in upper case, with .m4a for audio and .json for
            // metadata. Only a missing-item error counts as absent; any other boundary error
            // propagates.
            const std::string stem = payload.entry.id.upperString();
            const auto exists = [&](const Path& file) {
                try {
                    (void)boundary_.fileSize(file, directory);
                    return true;
                } catch (const PrivateFileBoundaryError& error) {
                    if (error.isMissingItem()) {
                        return false;
                    }
                    throw;
                }
            };
            // An audio file is required unless the metadata explicitly says audio was not
            // retained. An unset value still expects the file.
            if (metadata.audioRetained != std::optional<bool>(false) && !exists(directory / (stem + ".m4a"))) {
                return ReadyResultAcknowledgeResult::historyNotRetained();
            }
            if (!exists(directory / (stem + ".json"))) {
                return ReadyResultAcknowledgeResult::historyNotRetained();
            }
            // The stored JSON is decoded and compared by content. A decode error is thrown, and
            // content that differs means the save did not commit this payload.
            const auto text = boundary_.readTextFile(directory / (stem + ".json"), directory, kEntryFileReadLimit);
            auto stored = recordjson::decodeBytes<DictationHistoryEntry>(
                text, "DictationHistoryEntry", [](const Json& json) { return DictationHistoryEntry::fromJson(json); });
            if (!stored) {
                throw stored.error();
            }
            if (!DictationHistoryEntry::hasSameContent(*stored, payload.entry)) {
                return ReadyResultAcknowledgeResult::historyNotCommitted();
            }
            auto& outbox = outbox_.outbox();
            std::optional<ReadyResultOutboxPayload> staged;
            try {
                // A missing account directory is treated as having no staged copy, which counts as
                // already removed.
                staged = outbox.loadStaged(payload.entry.id, root, name);
            } catch (const ReadyResultOutboxError& error) {
                if (error.code() != ReadyResultOutboxErrorCode::accountDirectoryMissing) {
                    throw;
                }
            }
            if (!staged) {
                return ReadyResultAcknowledgeResult::removed();
            }
            // A staged copy under the same ID with different content raises a collision. The catch
            // below reports it as failedWith.
            if (!DictationHistoryEntry::hasSameContent(staged->entry, payload.entry)) {
                throw ReadyResultOutboxError(ReadyResultOutboxErrorCode::requestIDCollision);
            }
            try {
                outbox.remove(*staged, root, name);
            } catch (const ReadyResultOutboxError& error) {
                if (error.code() != ReadyResultOutboxErrorCode::accountDirectoryMissing) {
                    throw;
                }
            }
            return ReadyResultAcknowledgeResult::removed();
        };
        result = co_await performIO(std::move(verifyAndRemove));
    } catch (...) {
        // Any exception from the I/O step, including the collision, becomes failedWith carrying
        // that exception.
        result = ReadyResultAcknowledgeResult::failedWith(std::current_exception());
    }
    // A remount during the I/O step turns every result into staleAccount, so removal is never
    // reported against a newer mount.
    if (storageGeneration_ != generation || namespaceDirectoryName_ != name) {
        co_return ReadyResultAcknowledgeResult::staleAccount();
    }
    // After a removal, the ID is no longer durable-ready, which can leave previously protected
    // entries open to the policy task, so it is started.
    if (result == ReadyResultAcknowledgeResult::removed()) {
        durableReadyIDs_.erase(payload.entry.id);
        startAudioPolicyTask();
    }
    co_return result;
}

} // namespace orvane
