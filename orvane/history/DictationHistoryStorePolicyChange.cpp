// Previewing and applying a change of the storage policy: the preview writes exactly what the change deletes as a
// manifest; the apply checks it still holds, runs it crash-safely on the input/output queue and publishes the result.
#include "orvane/history/DictationHistoryStore.h"

#include "concurrency/Runtime.h"

#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryRetentionChangeError.h"
#include "orvane/history/HistoryRetentionParts.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/history/ReadyResultOutboxServices.h"

#include <algorithm>
#include <exception>

namespace orvane {
namespace {

// At most three previews may be live at once.
constexpr std::size_t kPolicyPreviewLimit = 3;
constexpr std::int64_t kFirstPageRows = 50;
// Per-entry size limit passed to readTextFile when the first page is read after a commit.
constexpr std::size_t kPolicyEntryReadLimit = 262'144;

[[noreturn]] void refuseChange(HistoryRetentionChangeErrorCode code) {
    throw HistoryRetentionChangeError(code);
}

// The outbox read of a preview: a namespace without an account folder has nothing staged.
template <class T, class Read>
T outboxReadOr(T fallback, Read&& read) {
    try {
        return read();
    } catch (const ReadyResultOutboxError& error) {
        if (error.code() != ReadyResultOutboxErrorCode::accountDirectoryMissing) {
            throw;
        }
        return fallback;
    }
}

} // namespace

// Everything buildPolicyPreview needs, copied on the main thread so the build reads no store field
// other than outbox_, policyManifests_ and the shared index.
struct DictationHistoryStore::PreviewSnapshot {
    Path namespaceRoot;
    HistoryStoragePolicyV2 target;
    std::set<platform::Uuid> protectedIDs;
    std::vector<DictationHistoryEntry> ownedEntries;
    std::int64_t ownedAudioBytes = 0;
    HistoryStorageLimit legacyLimit = HistoryStorageLimit::unlimited;
    ReferenceDate evaluatedAt;
    std::uint64_t revision = 0;
    platform::Uuid owner;
    std::set<platform::Uuid> liveTokens;
    std::optional<std::string> mountedNamespace;
    Path accountRoot;
    std::shared_ptr<HistoryArchiveIndex> index;
};

// Builds a manifest of exactly what the target policy would delete. The main-thread half checks
// the state and takes a snapshot; the build runs through performIO; the result counts only if the
// lease and the history revision are unchanged.
concurrency::Task<DictationHistoryStore::PolicyPreviewV2>
DictationHistoryStore::previewPolicyChange(HistoryStoragePolicyV2 requested, bool allowDuringRetentionChange,
                                           std::optional<ReferenceDate> evaluatedAt) {
    assertOnMain();
    const HistoryStoragePolicyV2 target = requested.normalized();
    // A target without an accepted archive limit is refused as a resource limit before any state
    // is examined.
    if (!target.hasAcceptedArchiveLimit()) {
        throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit);
    }
    const auto lease = currentWriteLease();
    if (!lease || !directory_ || !archiveIndex_ || !indexIsReady_ || isDeletionInProgress_ ||
        (isRetentionChangeInProgress_ && !allowDuringRetentionChange)) {
        refuseChange(HistoryRetentionChangeErrorCode::changeAlreadyInProgress);
    }
    // While a storage policy issue is flagged, only a target that switches history off may be
    // previewed.
    if (published_.storagePolicyIssue.get() && target.enabled) {
        refuseChange(HistoryRetentionChangeErrorCode::changeAlreadyInProgress);
    }
    const auto revisionNow = published_.historyRevision.get();
    // Drops previews that have gone stale: those made at another revision, those for another
    // namespace, those whose manifest has expired, and those already adopted.
    std::erase_if(livePolicyPreviews_, [&](const WeakPolicyPreview& preview) {
        const auto manifest = preview.value.lock();
        return preview.revision != revisionNow || preview.namespaceDirectoryName != lease->namespaceDirectoryName ||
               !manifest || manifest->adopted();
    });
    // Only one preview may be building at a time, and at most kPolicyPreviewLimit may be live.
    if (pendingPolicyPreviews_ != 0 || livePolicyPreviews_.size() >= kPolicyPreviewLimit) {
        refuseChange(HistoryRetentionChangeErrorCode::changeAlreadyInProgress);
    }
    ++pendingPolicyPreviews_;
    struct PendingPreview {
        int& count;
        ~PendingPreview() { --count; }
    } pending{pendingPolicyPreviews_};

    // Everything queued before the preview is on disk and published before the victims are chosen.
    flushDeferredRetentionSaves();
    drainQueues();
    co_await waitForPendingHistoryPublications();
    if (currentWriteLease() != lease) {
        refuseChange(HistoryRetentionChangeErrorCode::staleAccountLease);
    }

    PreviewSnapshot snapshot;
    snapshot.namespaceRoot = directory_->parent_path();
    snapshot.target = target;
    snapshot.protectedIDs = protectedRecordIDs();
    for (const auto& [id, result] : ownedReadyResults_) {
        if (result.namespaceDirectoryName != lease->namespaceDirectoryName) {
            continue;
        }
        snapshot.ownedEntries.push_back(result.payload.entry);
        // Held audio bytes count toward the deletion only when history is being switched off.
        if (!target.enabled) {
            snapshot.ownedAudioBytes += static_cast<std::int64_t>(result.payload.audioM4A.size());
        }
    }
    snapshot.legacyLimit = HistoryArchiveIndex::effectiveLegacyLimit(target, published_.storageLimit.get());
    // applyPolicyChange passes the earlier preview's date here, so time-based retention picks the
    // same entries as in the preview.
    snapshot.evaluatedAt = evaluatedAt ? *evaluatedAt : configuration_.nowProvider();
    snapshot.revision = published_.historyRevision.get();
    snapshot.owner = policyPreviewOwner_;
    for (const auto& preview : livePolicyPreviews_) {
        if (const auto manifest = preview.value.lock()) {
            snapshot.liveTokens.insert(manifest->header().token);
        }
    }
    if (mountedNamespace_) {
        snapshot.mountedNamespace = mountedNamespace_->directoryName();
    }
    snapshot.accountRoot = configuration_.accountRootDirectory;
    snapshot.index = archiveIndex_;

    auto build = [this, snapshot] { return buildPolicyPreview(snapshot); };
    BuiltPreview built = co_await performIO(std::move(build));
    // Any history publication during the build invalidates the preview, even when the lease still
    // holds.
    if (currentWriteLease() != lease || published_.historyRevision.get() != snapshot.revision) {
        refuseChange(HistoryRetentionChangeErrorCode::staleAccountLease); // the new manifest goes with `built`
    }
    livePolicyPreviews_.push_back({built.manifest, snapshot.revision, lease->namespaceDirectoryName});
    co_return PolicyPreviewV2{target,         lease->namespaceDirectoryName, snapshot.revision, snapshot.evaluatedAt,
                              built.manifest, built.outboxResidueIDs};
}

DictationHistoryStore::BuiltPreview DictationHistoryStore::buildPolicyPreview(const PreviewSnapshot& snapshot) const {
    std::set<platform::Uuid> candidates;
    HistoryRetentionExtras extras;
    // Results that never reached history go only when history itself is switched off; a policy that keeps history
    // leaves every staged or held result alone.
    if (!snapshot.target.enabled) {
        for (const auto& entry : snapshot.ownedEntries) {
            candidates.insert(entry.id);
            if (entry.isUnfinishedRecovery()) {
                extras.unfinished.insert(entry.id);
            }
        }
        extras.bytes = snapshot.ownedAudioBytes;
    }
    if (snapshot.mountedNamespace && !snapshot.accountRoot.empty()) {
        const auto& name = *snapshot.mountedNamespace;
        const auto inventory = outboxReadOr(ReadyResultOutboxInventory{},
                                            [&] { return outbox_.outbox().inventory(snapshot.accountRoot, name); });
        // Unknown outbox entries always refuse the preview; corrupt requests refuse it only when
        // history stays on, since switching history off deletes them anyway.
        if (inventory.unknownEntryCount > 0 || (snapshot.target.enabled && !inventory.corruptRequestIDs.empty())) {
            throw ReadyResultOutboxError(ReadyResultOutboxErrorCode::corruptRecord,
                                         "the outbox holds records a policy change cannot classify");
        }
        if (!snapshot.target.enabled) {
            for (const auto& entry : inventory.committed) {
                candidates.insert(entry.id);
                if (entry.isUnfinishedRecovery()) {
                    extras.unfinished.insert(entry.id);
                }
            }
            candidates.insert(inventory.corruptRequestIDs.begin(), inventory.corruptRequestIDs.end());
            extras.residueIDs.insert(inventory.audioOnlyRequestIDs.begin(), inventory.audioOnlyRequestIDs.end());
            const auto staged = outboxReadOr(std::uint64_t{0}, [&] {
                return outbox_.maintenance().measureBytes(candidates, extras.residueIDs, snapshot.accountRoot, name);
            });
            extras.bytes += static_cast<std::int64_t>(staged);
        }
    }
    // The index's own rows are deleted by the walk; the extra part takes only what it does not hold.
    for (const auto& id : candidates) {
        if (!snapshot.index->contains(id)) {
            extras.candidates.push_back(id);
        }
    }
    // Copied because extras is moved into the producer below.
    const auto residueIDs = extras.residueIDs;
    HistoryRetentionPartProducer producer(snapshot.index->actionCursor(snapshot.target, snapshot.legacyLimit,
                                                                       snapshot.protectedIDs, snapshot.evaluatedAt),
                                          snapshot.target.enabled, std::move(extras));
    // The manifest pulls its parts from the producer one at a time through next().
    auto manifest = policyManifests_.create(snapshot.namespaceRoot, snapshot.target, snapshot.owner,
                                            snapshot.liveTokens, [&producer] { return producer.next(); });
    return {std::move(manifest), residueIDs};
}

// With an expected policy the change is automatic: it is refused if the published policy differs
// from that expectation. A fresh preview is always rebuilt, and it must equal the caller's preview
// unless the change needs no confirmation.
concurrency::Task<void> DictationHistoryStore::applyPolicyChange(HistoryStoragePolicyV2 requested,
                                                                 std::optional<PolicyPreviewV2> preview,
                                                                 HistoryWriteLease lease,
                                                                 std::optional<HistoryStoragePolicyV2> expectedPolicy) {
    assertOnMain();
    const HistoryStoragePolicyV2 target = requested.normalized();
    const bool automatic = expectedPolicy.has_value();
    if (expectedPolicy && published_.storagePolicyV2.get() != *expectedPolicy) {
        refuseChange(HistoryRetentionChangeErrorCode::changeAlreadyInProgress);
    }
    const HistoryStoragePolicyV2 startPolicy = published_.storagePolicyV2.get();
    std::optional<ReferenceDate> evaluatedAt;
    if (preview) {
        evaluatedAt = preview->evaluatedAt;
    }
    PolicyPreviewV2 fresh = co_await previewPolicyChange(target, false, evaluatedAt);

    if (currentWriteLease() != std::optional(lease) || fresh.namespaceDirectoryName != lease.namespaceDirectoryName) {
        refuseChange(HistoryRetentionChangeErrorCode::staleAccountLease);
    }
    // The user confirms exactly the deletions that will be made; a change that deletes nothing new needs no
    // confirmation.
    const auto deletions = fresh.textCount() + fresh.audioCount();
    // For example, moving an enabled policy to a new retention that deletes nothing, with an
    // unchanged byte limit and no storage choice pending, needs no confirmation. Switching history
    // off always needs one.
    const bool confirmationFree = target.enabled && (deletions == 0 || target == startPolicy) &&
                                  !published_.storageChoiceRequired.get() &&
                                  target.archiveByteLimit == startPolicy.archiveByteLimit;
    if (!confirmationFree && (!preview || !(*preview == fresh))) {
        refuseChange(HistoryRetentionChangeErrorCode::changeAlreadyInProgress);
    }
    // A held result of this namespace that is still saving blocks the change.
    const bool savingHere = std::any_of(ownedReadyResults_.begin(), ownedReadyResults_.end(), [&](const auto& item) {
        return item.second.namespaceDirectoryName == lease.namespaceDirectoryName && item.second.isSaving;
    });
    // Checked again after the await on the fresh preview, since a deletion, a publication or a
    // policy change may have started meanwhile.
    if (isDeletionInProgress_ || isRetentionChangeInProgress_ || published_.storagePolicyV2.get() != startPolicy ||
        !directory_ || !archiveIndex_ || pendingHistoryPublicationCount_ != 0 || savingHere) {
        refuseChange(HistoryRetentionChangeErrorCode::changeAlreadyInProgress);
    }

    stopPlayback();
    // Set only after every refusal above, so a refused change never leaves the flag set.
    isRetentionChangeInProgress_ = true;
    if (!target.enabled) {
        const auto protectedIDs = protectedRecordIDs();
        if (!protectedIDs.empty() && callbacks_.onCloudResultsWillDelete) {
            callbacks_.onCloudResultsWillDelete(protectedIDs, lease);
        }
    }
    HistoryPolicyChangePlaces places{directory_->parent_path(), *directory_, std::nullopt, std::nullopt,
                                     configuration_.recoveryRootDirectory};
    if (mountedNamespace_) {
        places.namespaceDirectoryName = mountedNamespace_->directoryName();
    }
    if (!configuration_.accountRootDirectory.empty()) {
        places.accountRoot = configuration_.accountRootDirectory;
    }
    auto commit = [this, fresh, places, index = archiveIndex_] { return commitPolicyPreview(fresh, places, index); };
    std::vector<DictationHistoryEntry> firstPage;
    std::exception_ptr failure;
    try {
        firstPage = co_await performIO(std::move(commit));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failPolicyChange(lease, automatic);
        std::rethrow_exception(failure);
    }

    if (automatic) {
        // An automatic change clears the flag here. If the user published another policy during
        // the commit, the pruning stays on disk but nothing of this change is published.
        isRetentionChangeInProgress_ = false;
        flushDeferredRetentionSaves();
        if (published_.storagePolicyV2.get() != startPolicy) {
            // The user changed the policy meanwhile: the prune is on disk, but theirs is what is shown.
            finishRetentionChange(lease);
            co_return;
        }
    }
    publishPolicyChange(target, lease, std::move(firstPage));
}

std::vector<DictationHistoryEntry>
DictationHistoryStore::commitPolicyPreview(const PolicyPreviewV2& preview, const HistoryPolicyChangePlaces& places,
                                           std::shared_ptr<HistoryArchiveIndex> index) const {
    // The manifest is adopted before it is executed; adopted manifests are dropped from the live
    // previews at the next preview.
    preview.manifest->adopt();
    (void)policyManifests_.execute(places, [&](const HistoryPolicyManifestPart& part) {
        applyRetentionPartToIndex(part.deleteIDs, part.audioIDs, *index, boundary_, places.historyDirectory);
    });
    // The change is complete on disk: what the first page cannot show is left out rather than failing it.
    std::int64_t unreadable = 0;
    std::vector<DictationHistoryEntry> firstPage;
    try {
        firstPage = readFirstPageEntries(boundary_, *index, places.historyDirectory, unreadable);
    } catch (const std::exception& error) {
        logger_.error("History policy change could not read its first page", {{"error", std::string(error.what())}});
    }
    if (unreadable > 0) {
        logger_.error("History policy change skipped unreadable entries", {{"count", unreadable}});
    }
    return firstPage;
}

// Reads the entries for up to kFirstPageRows index rows. A file that fails to read or decode, or
// whose ID differs from its row, is counted in unreadable and skipped.
std::vector<DictationHistoryEntry> DictationHistoryStore::readFirstPageEntries(const PrivateFileBoundary& boundary,
                                                                               HistoryArchiveIndex& index,
                                                                               const Path& historyDirectory,
                                                                               std::int64_t& unreadable) {
    std::vector<DictationHistoryEntry> entries;
    for (const auto& row : index.page(0, kFirstPageRows)) {
        try {
            const auto text = boundary.readTextFile(historyDirectory / (row.id.upperString() + ".json"),
                                                    historyDirectory, kPolicyEntryReadLimit);
            auto entry = recordjson::decodeBytes<DictationHistoryEntry>(
                text, "DictationHistoryEntry", [](const Json& json) { return DictationHistoryEntry::fromJson(json); });
            if (!entry || entry->id != row.id) {
                ++unreadable;
                continue;
            }
            // Audio is stripped only when the row says explicitly that it was not retained; a row
            // with no value keeps the entry as read.
            entries.push_back(row.audioRetained == std::optional<bool>(false) ? entry->withoutAudio() : *entry);
        } catch (const std::exception&) {
            ++unreadable;
        }
    }
    return entries;
}

void DictationHistoryStore::publishPolicyChange(const HistoryStoragePolicyV2& target, const HistoryWriteLease& lease,
                                                std::vector<DictationHistoryEntry> firstPage) {
    const auto& name = lease.namespaceDirectoryName;
    // A policy that cannot be encoded ends the change and throws, even though the deletions are
    // already on disk.
    if (const auto encoded = target.encoded(); !encoded) {
        finishRetentionChange(lease);
        throw encoded.error();
    }
    // Failures to write the mirror and the legacy keys are only logged; they do not stop
    // publication.
    if (!policies_.writePolicyMirror(target, name)) {
        logger_.error("History policy mirror not stored");
    }
    if (!policies_.writeLegacyRetentionKey(target.retention, name)) {
        logger_.error("History retention key not stored");
    }
    if (target.legacyStorageLimit && !policies_.writeLegacyStorageLimitKey(*target.legacyStorageLimit, name)) {
        logger_.error("History storage limit key not stored");
    }
    if (!target.enabled) {
        // Held results are dropped before the lease check below, so they go even if the account
        // has moved on.
        for (auto held = ownedReadyResults_.begin(); held != ownedReadyResults_.end();) {
            if (held->second.namespaceDirectoryName != name) {
                ++held;
                continue;
            }
            if (held->second.recoveryLease) {
                held->second.recoveryLease->discardExplicitly();
            }
            ownedReadyResultAudioBytes_ -= static_cast<std::int64_t>(held->second.payload.audioM4A.size());
            held = ownedReadyResults_.erase(held);
            publishVolatileReadyResults();
        }
    }
    if (!leaseIsCurrent(lease)) {
        finishRetentionChange(lease); // the account moved on: nothing of this change is published
        refuseChange(HistoryRetentionChangeErrorCode::staleAccountLease);
    }
    if (!target.enabled) {
        durableReadyIDs_.clear();
        pendingCloudDeliveries_.forgetPendingCloudIDs();
    }

    // The published entries come first, and first-page entries are added only for new IDs. A
    // candidate without an index row, or whose row cannot be read, is dropped.
    auto candidates = published_.entries.get();
    for (auto& entry : firstPage) {
        if (std::none_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.id == entry.id; })) {
            candidates.push_back(std::move(entry));
        }
    }
    std::vector<DictationHistoryEntry> kept;
    for (auto& candidate : candidates) {
        std::optional<HistoryEntryMetadata> row;
        try {
            row = archiveIndex_ ? archiveIndex_->metadata(candidate.id) : std::nullopt;
        } catch (const std::exception&) {
            row.reset();
        }
        if (!row) {
            continue;
        }
        kept.push_back(row->audioRetained == std::optional<bool>(false) ? candidate.withoutAudio()
                                                                        : std::move(candidate));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return isInHistoryOrder(a, b); });
    if (kept.size() > kPublishedEntryLimit) {
        kept.resize(kPublishedEntryLimit);
    }

    published_.entries.set(std::move(kept));
    published_.storagePolicyV2.set(target);
    if (target.legacyStorageLimit) {
        published_.storageLimit.set(*target.legacyStorageLimit);
    }
    published_.storageChoiceRequired.set(false);
    published_.retentionPolicy.set(target.retention);
    published_.policyOperationFailed.set(false);
    published_.archiveCleanupPending.set(false);
    published_.historyRevision.set(published_.historyRevision.get() + 1);

    publishVolatileReadyResults();
    refreshCatalog();
    scheduleRetentionExpiry();
    // Runs last, so the flag clears and the coordinator is told only after everything has been
    // published.
    finishRetentionChange(lease);
}

void DictationHistoryStore::failPolicyChange(const HistoryWriteLease& lease, bool automatic) {
    // An automatic change that fails marks cleanup as pending and retries expiry in 30 seconds; a
    // manual one flags policyOperationFailed. Neither is set for a lease that is no longer
    // current.
    if (leaseIsCurrent(lease)) {
        if (automatic) {
            published_.archiveCleanupPending.set(true);
            scheduleRetentionExpiry(std::chrono::seconds(30));
        } else {
            published_.policyOperationFailed.set(true);
        }
    }
    isRetentionChangeInProgress_ = false;
    flushDeferredRetentionSaves();
    if (leaseIsCurrent(lease) && callbacks_.onCloudResultsDeletionFinished) {
        callbacks_.onCloudResultsDeletionFinished();
    }
}

void DictationHistoryStore::finishRetentionChange(const HistoryWriteLease& lease) {
    // Every end of a retention change clears the flag, flushes the saves deferred during it, and
    // tells the coordinator only while the lease is current.
    isRetentionChangeInProgress_ = false;
    flushDeferredRetentionSaves();
    if (leaseIsCurrent(lease) && callbacks_.onCloudResultsDeletionFinished) {
        callbacks_.onCloudResultsDeletionFinished();
    }
}

} // namespace orvane
