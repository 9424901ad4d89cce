// Mounting, unmounting and the initial load's main-thread half of DictationHistoryStore.
#include "orvane/history/DictationHistoryStore.h"

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryCaptureRecoveryProbe.h"
#include "orvane/history/ReadyResultOutboxServices.h"
#include "platform/Crypto.h"

#include <algorithm>

namespace orvane {

// An access token that yields no namespace unmounts any current account before returning false, so
// a rejected token never leaves the previous account mounted.
bool DictationHistoryStore::mount(const std::string& accessToken) {
    assertOnMain();
    const auto account = namespaceOfAccessToken(accessToken);
    if (!account) {
        unmount();
        logger_.error("History mount rejected — invalid_jwt_subject");
        return false;
    }
    return mountNamespace(account->directoryName());
}

std::optional<HistoryAccountNamespace>
DictationHistoryStore::namespaceOfAccessToken(std::string_view accessToken) const {
    // The namespace is derived from the token together with the configured channel and the crypto
    // provider.
    return HistoryAccountNamespace::fromAccessToken(accessToken, configuration_.channel, crypto_);
}

// An empty account root refuses without touching the current mount. Mounting the name already
// mounted returns true and does nothing. Any other name tears the current mount down first, so a
// failed prepare leaves nothing mounted.
bool DictationHistoryStore::mountNamespace(const std::string& name) {
    assertOnMain();
    if (configuration_.accountRootDirectory.empty()) {
        return false;
    }
    if (namespaceDirectoryName_ == name && directory_) {
        return true;
    }
    teardownMount();
    if (!prepareNamespace(name)) {
        directory_.reset();
        namespaceDirectoryName_.reset();
        logger_.error("History mount refused insecure filesystem boundary");
        return false;
    }
    logger_.info("History namespace mounted");
    // The index opens and the initial load starts asynchronously; held ready results are published
    // and their saves resumed straight away.
    rebuildArchiveIndex();
    publishVolatileReadyResults();
    resumeOwnedReadyResultSaves();
    return true;
}

// Returns false on any throw while the namespace is set up. directory_, namespaceDirectoryName_
// and the published policy change only after every step has succeeded.
bool DictationHistoryStore::prepareNamespace(const std::string& name) {
    const Path& accountRoot = configuration_.accountRootDirectory;
    const Path namespaceDirectory = accountRoot / name;
    const Path historyDirectory = namespaceDirectory / kHistoryDirectoryName;
    const auto& recoveryRoot = configuration_.recoveryRootDirectory;

    HistoryStoragePolicyStore::NamespaceFacts facts;
    std::error_code existsError;
    // Checked before ensureDirectory creates the folder, so this records whether it existed before
    // this mount. An error from exists yields false.
    facts.directoryExisted = std::filesystem::exists(namespaceDirectory, existsError);
    facts.anyPolicyKeyStored = policies_.anyPolicyKeyStored(name);
    facts.recoveryMayBelongToNamespace = recoveryRoot && configuration_.recoveryProbe != nullptr &&
                                         configuration_.recoveryProbe->mayHoldRecordsOf(*recoveryRoot, name);
    // An account counts as new only when no policy key, no namespace folder and no possible
    // recovery record exists. Only then are the costlier emptiness proofs below gathered.
    const bool candidate = !facts.anyPolicyKeyStored && !facts.directoryExisted && !facts.recoveryMayBelongToNamespace;
    HistoryStoragePolicyStore::MountedPolicy mounted;
    try {
        boundary_.ensureDirectory(namespaceDirectory, accountRoot, true);
        sweepNamespaceLeftovers(namespaceDirectory);
        migration_.migrateNamespace(namespaceDirectory, accountRoot, recoveryRoot, name);
        if (candidate) {
            // The freshness proof: nothing of this account may exist anywhere before it gets the new default policy.
            facts.historyDirectoryPristine = policies_.historyDirectoryIsPristine(historyDirectory);
            const auto inventory = outbox_.outbox().inventory(accountRoot, name);
            // The outbox counts as empty only when it has no committed entry, no audio-only
            // request, no corrupt request and no unknown entry.
            facts.outboxEmpty = inventory.committed.empty() && inventory.audioOnlyRequestIDs.empty() &&
                                inventory.corruptRequestIDs.empty() && inventory.unknownEntryCount == 0;
            facts.journalEmpty = outbox_.journal().readPendingCloudDeliveries(accountRoot, name).empty();
            facts.ownedResultHeld =
                std::any_of(ownedReadyResults_.begin(), ownedReadyResults_.end(),
                            [&](const auto& item) { return item.second.namespaceDirectoryName == name; });
        }
        HistoryStoragePolicyStore::Resolution defaults;
        defaults.defaultRetention = configuration_.defaultRetentionPolicy;
        defaults.defaultStorageLimit = configuration_.defaultStorageLimit;
        // The policy store gets the facts, the configured defaults and whether the namespace has
        // an unfinished operation pending, and returns what is to be published.
        mounted = policies_.applyAtMount(name, namespaceDirectory, facts, defaults,
                                         initialLoad_.hasIncompleteOperation(namespaceDirectory));
    } catch (const std::exception&) {
        return false;
    }
    if (mounted.backupKeysFailed) {
        logger_.error("History policy mirror not stored — defaults refused");
    }
    // From here on the namespace is mounted; mountNamespace then starts the index rebuild.
    directory_ = historyDirectory;
    namespaceDirectoryName_ = name;
    mountedNamespace_ = HistoryAccountNamespace::fromDirectoryName(name);
    published_.retentionPolicy.set(mounted.retentionPolicy);
    published_.storageLimit.set(mounted.storageLimit);
    published_.storageChoiceRequired.set(mounted.storageChoiceRequired);
    published_.storagePolicyV2.set(mounted.storagePolicy);
    published_.policyOperationFailed.set(mounted.policyOperationFailed);
    return true;
}

// The journals and the policy file are replaced atomically in the namespace folder; a kill between a temporary's
// creation and its rename leaves it there, and the boundary's own sweep comes only with the next write into the folder,
// which may never come. A sweep that fails leaves the leftovers for the next mount; it refuses nothing.
void DictationHistoryStore::sweepNamespaceLeftovers(const Path& namespaceDirectory) const {
    // The namespace folder is passed along with the account root as the boundary's root.
    try {
        boundary_.sweepLeftoverTemporaries(namespaceDirectory, configuration_.accountRootDirectory);
    } catch (const std::exception&) {
    }
}

void DictationHistoryStore::unmount() {
    assertOnMain();
    // A call with nothing mounted does nothing and logs nothing.
    if (!directory_) {
        return;
    }
    teardownMount();
    logger_.info("History namespace unmounted");
}

// Shared by unmount and remounting. Background tasks and playback stop first. The generation bump
// then makes every load, deletion or preview still in flight see a stale mount when it returns.
void DictationHistoryStore::teardownMount() {
    accountingRetryTask_.cancel();
    accountingRetryTask_ = {};
    retentionExpiryTask_.cancel();
    retentionExpiryTask_ = {};
    audioPolicyTaskV2_.cancel();
    audioPolicyTaskV2_ = {};
    published_.archiveAccountingIncomplete.set(false);
    accountingRebuildScheduled_ = false;
    if (player_) {
        player_->stop();
        player_.reset();
    }
    closePlayerFile();
    clearPlaybackStarting();
    published_.playingEntryID.set(std::nullopt);
    published_.playbackFailedEntryID.set(std::nullopt);
    ++storageGeneration_;
    published_.historyRevision.set(published_.historyRevision.get() + 1);
    // Deferred saves are flushed and the queues drained while the index and directory are still
    // set; both are dropped only after this.
    flushDeferredRetentionSaves();
    drainQueues();
    archiveIndex_.reset();
    indexIsReady_ = false;
    catalog_.clear();
    published_.entries.set({});
    durableReadyIDs_.clear();
    pendingCloudDeliveries_.forgetPendingCloudIDs();
    entryDiskUsageBytes_.clear();
    inventoryLimitExceeded_ = false;
    published_.storageSummary.set(HistoryStorageSummary{});
    // The published policy falls back to the configured defaults, so an unmounted store shows the
    // defaults rather than the last account's choices.
    published_.retentionPolicy.set(configuration_.defaultRetentionPolicy);
    published_.storageLimit.set(configuration_.defaultStorageLimit);
    published_.storagePolicyV2.set(HistoryStoragePolicyV2{true, configuration_.defaultRetentionPolicy,
                                                          HistoryAudioPolicy::legacy, std::nullopt, std::nullopt});
    published_.policyOperationFailed.set(false);
    setAvailability(HistoryWriteAvailability::writable());
    directory_.reset();
    namespaceDirectoryName_.reset();
    mountedNamespace_.reset();
    volatileReadyResultRetryTask_.cancel();
    volatileReadyResultRetryTask_ = {};
    publishVolatileReadyResults();
}

// Opens the index on the main thread. If that fails, writes are paused and an accounting retry is
// scheduled. On success the index is installed as not ready, and the load runs on ioQueue_.
void DictationHistoryStore::rebuildArchiveIndex() {
    assertOnMain();
    if (!directory_ || !namespaceDirectoryName_) {
        return;
    }
    HistoryLoadRequest request;
    request.policy = published_.storagePolicyV2.get();
    request.accountingWasIncomplete = published_.archiveAccountingIncomplete.get();
    // The index lives in the namespace folder, one level above the history directory.
    request.namespaceRoot = directory_->parent_path();
    std::shared_ptr<HistoryArchiveIndex> index;
    try {
        index =
            HistoryArchiveIndex::open(boundary_, request.namespaceRoot, configuration_.availableCapacityProvider, true);
    } catch (const std::exception&) {
        published_.storagePolicyIssue.set(true);
        published_.archiveAccountingIncomplete.set(true);
        accountingRebuildScheduled_ = false;
        setAvailability(HistoryWriteAvailability::PausedArchiveAccounting{});
        scheduleAccountingRetry();
        return;
    }
    accountingRetryTask_.cancel();
    accountingRetryTask_ = {};
    archiveIndex_ = index;
    indexIsReady_ = false;
    // Balanced by exactly one finishHistoryPublication, either in applyLoadOutcome or in
    // publishInitialLoad. waitForPendingHistoryPublications in previewPolicyChange waits on this
    // count.
    ++pendingHistoryPublicationCount_;
    request.index = std::move(index);
    request.historyDirectory = *directory_;
    request.mountedNamespace = mountedNamespace_;
    request.accountRootDirectory = configuration_.accountRootDirectory;
    request.generation = storageGeneration_;
    request.namespaceDirectoryName = *namespaceDirectoryName_;
    request.recoveryRootDirectory = configuration_.recoveryRootDirectory;
    request.policyPreviewOwner = policyPreviewOwner_;
    // Only previews whose manifest is still alive pass their token to the load.
    for (const auto& preview : livePolicyPreviews_) {
        if (const auto manifest = preview.value.lock()) {
            request.livePolicyPreviewTokens.insert(manifest->header().token);
        }
    }
    // The load result is posted back to main. The alive token keeps that post from touching a
    // store that has since been destroyed.
    ioQueue_->async([this, alive = alive(), request = std::move(request)]() mutable {
        auto outcome = initialLoad_.run(request);
        main_.post([this, alive, request = std::move(request), outcome = std::move(outcome)]() mutable {
            if (!alive.expired()) {
                applyLoadOutcome(request, std::move(outcome));
            }
        });
    });
}

void DictationHistoryStore::applyLoadOutcome(const HistoryLoadRequest& request, HistoryLoadOutcome outcome) {
    // Any teardown or remount in between, even of the same name, changes the generation and makes
    // the outcome stale. sameIndex additionally requires that no retry has installed another
    // index.
    const bool stillMounted =
        storageGeneration_ == request.generation && namespaceDirectoryName_ == request.namespaceDirectoryName;
    const bool sameIndex = stillMounted && archiveIndex_ == request.index;
    using Kind = HistoryLoadOutcome::Kind;
    switch (outcome.kind) {
    case Kind::policyFailed:
        if (stillMounted) {
            published_.policyOperationFailed.set(true);
        }
        break;
    case Kind::reconciliationFailed:
    case Kind::boundaryUnproven:
        // Failing to prove the boundary or to reconcile closes the mount entirely instead of
        // keeping it paused.
        if (stillMounted) {
            closeUnprovenMount();
        }
        break;
    case Kind::indexFailed:
        if (sameIndex) {
            published_.archiveAccountingIncomplete.set(true);
            accountingRebuildScheduled_ = false;
            published_.storagePolicyIssue.set(true);
            indexIsReady_ = false;
            setAvailability(HistoryWriteAvailability::PausedArchiveAccounting{});
            scheduleAccountingRetry();
        }
        break;
    case Kind::loaded:
        publishInitialLoad(*outcome.snapshot);
        // publishInitialLoad calls finishHistoryPublication on each of its paths, so returning
        // here keeps the count from being decremented twice.
        return; // ends its publication itself
    }
    finishHistoryPublication();
}

// Clears the store much like teardownMount but does not flush deferred saves or drain queues, and
// it leaves mountedNamespace_ set. The index rows are deleted before the index is dropped.
void DictationHistoryStore::closeUnprovenMount() {
    accountingRetryTask_.cancel();
    accountingRetryTask_ = {};
    retentionExpiryTask_.cancel();
    retentionExpiryTask_ = {};
    audioPolicyTaskV2_.cancel();
    audioPolicyTaskV2_ = {};
    published_.archiveAccountingIncomplete.set(false);
    accountingRebuildScheduled_ = false;
    if (player_) {
        player_->stop();
        player_.reset();
    }
    closePlayerFile();
    clearPlaybackStarting();
    published_.playingEntryID.set(std::nullopt);
    published_.playbackFailedEntryID.set(std::nullopt);
    published_.policyOperationFailed.set(false);
    published_.storagePolicyIssue.set(false);
    published_.storagePolicyV2.set(HistoryStoragePolicyV2{true, configuration_.defaultRetentionPolicy,
                                                          HistoryAudioPolicy::legacy, std::nullopt, std::nullopt});
    ++storageGeneration_;
    published_.historyRevision.set(published_.historyRevision.get() + 1);
    if (archiveIndex_) {
        try {
            archiveIndex_->deleteAllRecords();
        } catch (const std::exception&) {
            // The index is dropped below; its rows go with it.
        }
    }
    catalog_.clear();
    published_.entries.set({});
    durableReadyIDs_.clear();
    pendingCloudDeliveries_.forgetPendingCloudIDs();
    entryDiskUsageBytes_.clear();
    inventoryLimitExceeded_ = false;
    published_.storageSummary.set(HistoryStorageSummary{});
    published_.retentionPolicy.set(configuration_.defaultRetentionPolicy);
    published_.storageLimit.set(configuration_.defaultStorageLimit);
    setAvailability(HistoryWriteAvailability::writable());
    archiveIndex_.reset();
    indexIsReady_ = false;
    directory_.reset();
    namespaceDirectoryName_.reset();
}

void DictationHistoryStore::publishInitialLoad(const HistoryLoadSnapshot& snapshot) {
    // A snapshot from an older generation, another namespace or a replaced index only ends its
    // publication.
    if (storageGeneration_ != snapshot.generation || namespaceDirectoryName_ != snapshot.namespaceDirectoryName ||
        archiveIndex_ != snapshot.index) {
        finishHistoryPublication();
        return;
    }
    const auto& index = *snapshot.index;
    const auto& policy = snapshot.policy;
    if (snapshot.mirrorPolicy) {
        (void)policies_.writePolicyMirror(policy, snapshot.namespaceDirectoryName);
    }
    durableReadyIDs_.insert(snapshot.stagedIDs.begin(), snapshot.stagedIDs.end());
    pendingCloudDeliveries_.addPendingCloudIDs(snapshot.pendingCloudIDs);
    published_.storagePolicyIssue.set(snapshot.decodeFailures > 0);
    published_.storagePolicyV2.set(policy);
    published_.retentionPolicy.set(policy.retention);

    // The keys are copied first because the loop erases from ownedReadyResults_; each one is
    // looked up again before use.
    std::vector<platform::Uuid> keys;
    for (const auto& [id, result] : ownedReadyResults_) {
        keys.push_back(id);
    }
    for (const auto& id : keys) {
        const auto found = ownedReadyResults_.find(id);
        if (found == ownedReadyResults_.end() ||
            found->second.namespaceDirectoryName != snapshot.namespaceDirectoryName) {
            continue;
        }
        auto& result = found->second;
        // With history off, held results of this namespace are discarded along with their recovery
        // lease. With the audio policy none, they keep their text but lose their audio bytes and
        // stop saving.
        if (!policy.enabled) {
            if (result.recoveryLease) {
                result.recoveryLease->discardExplicitly();
            }
            ownedReadyResultAudioBytes_ -= static_cast<std::int64_t>(result.payload.audioM4A.size());
            ownedReadyResults_.erase(found);
            publishVolatileReadyResults();
        } else if (policy.audio == HistoryAudioPolicy::none) {
            ownedReadyResultAudioBytes_ -= static_cast<std::int64_t>(result.payload.audioM4A.size());
            result.payload.entry = result.payload.entry.withoutAudio();
            result.payload.audioM4A.clear();
            result.isSaving = false;
        }
    }
    publishVolatileReadyResults();

    published_.policyOperationFailed.set(false);
    published_.archiveCleanupPending.set(false);
    if (policy.legacyStorageLimit) {
        published_.storageLimit.set(*policy.legacyStorageLimit);
    }
    indexIsReady_ = true;
    published_.archiveAccountingIncomplete.set(false);
    accountingRebuildScheduled_ = false;
    try {
        // The catalog comes from the index's first page, and falls back to the rows the load read
        // if the page read throws.
        catalog_ = snapshot.index->page(0, static_cast<std::int64_t>(kCatalogLimit));
    } catch (const std::exception&) {
        catalog_ = snapshot.catalogRows;
    }
    entryDiskUsageBytes_ = snapshot.diskUsage;

    std::vector<DictationHistoryEntry> candidates;
    // After incomplete accounting only the loaded entries count. Otherwise the entries already
    // published come first, and loaded ones are added only for IDs not yet present.
    if (snapshot.accountingWasIncomplete) {
        candidates = snapshot.firstEntries;
    } else {
        candidates = published_.entries.get();
        for (const auto& entry : snapshot.firstEntries) {
            if (std::none_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.id == entry.id; })) {
                candidates.push_back(entry);
            }
        }
    }
    std::vector<DictationHistoryEntry> kept;
    for (auto& candidate : candidates) {
        try {
            const auto row = snapshot.index->metadata(candidate.id);
            // An entry is kept only when the index holds a row equal to the metadata derived from
            // it; a missing or differing row leaves it out.
            if (row && *row == HistoryEntryMetadata::of(candidate)) {
                kept.push_back(std::move(candidate));
            }
        } catch (const std::exception&) {
            // A row that cannot be looked up keeps the candidate out of the list.
        }
    }
    (void)index;
    // Stable sort, so entries that compare equal keep the merge order. The list is then cut to
    // kPublishedEntryLimit.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return isInHistoryOrder(a, b); });
    if (kept.size() > kPublishedEntryLimit) {
        kept.resize(kPublishedEntryLimit);
    }
    published_.entries.set(std::move(kept));
    published_.historyRevision.set(published_.historyRevision.get() + 1);
    refreshCatalog();
    refreshWriteAvailability();

    // Only a load that found accounting incomplete triggers a replay. The replay count is checked
    // again inside the task because another replay may have started before it runs.
    if (snapshot.accountingWasIncomplete && mountedNamespace_ && activeReadyResultReplays_ == 0) {
        runtime_.scope().spawn(main_,
                               [](DictationHistoryStore* store, std::weak_ptr<int> alive) -> concurrency::Task<void> {
                                   if (alive.expired() || store->activeReadyResultReplays_ != 0) {
                                       co_return;
                                   }
                                   (void)co_await store->replayReadyResults();
                               }(this, alive()));
    }
    finishHistoryPublication();
    startAudioPolicyTask();
}

} // namespace orvane
