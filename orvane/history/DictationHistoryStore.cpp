/*
 * Keeps the dictation history of the mounted account namespace on the main thread. It publishes
 * entries, the storage summary, write availability and policy issues through published_, and sends
 * file work to a serial I/O queue and to the cloud journal's queue. The mount is held in
 * namespaceDirectoryName_, directory_ and storageGeneration_. Write leases built from these let
 * later work check that it still targets the same mount. The constructor wires up the helper
 * objects for policies, migration, policy intents and manifests, and initial load; they share the
 * file boundary, the outbox and the capacity provider.
 */
#include "orvane/history/DictationHistoryStore.h"

#include "concurrency/Runtime.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/ReadyResultOutboxServices.h"
#include "platform/Crypto.h"

#include <cassert>

namespace orvane {

// Several initialisers read configuration_ after it has been moved in. Members initialise in
// declaration order, so configuration_ must be declared before policies_, published_ and the
// helpers that use it.
DictationHistoryStore::DictationHistoryStore(concurrency::Runtime& runtime, ReadyResultOutboxServices& outbox,
                                             const PrivateFileBoundary& boundary, platform::Crypto& crypto,
                                             platform::PreferencesSuite& retentionDefaults,
                                             platform::Logger cloudLogger, platform::AudioPlayerFactory& players,
                                             Configuration configuration)
    : main_(runtime.main()), outbox_(outbox), boundary_(boundary), logger_(std::move(cloudLogger)),
      configuration_(std::move(configuration)),
      policies_(boundary, configuration_.availableCapacityProvider, retentionDefaults),
      published_(configuration_.defaultRetentionPolicy, configuration_.defaultStorageLimit),
      policyPreviewOwner_(crypto.randomUuid()), ioQueue_(runtime.makeSerialQueue(std::string(kIOQueueLabel))),
      pendingCloudDeliveries_(
          runtime.main(), outbox.journal(),
          [this] {
              // Describes the current mount for the pending-cloud-delivery tracker. With no
              // namespace mounted, the lease and the account root stay empty.
              PendingCloudDeliveryMount mount;
              if (namespaceDirectoryName_) {
                  mount.currentWriteLease = HistoryWriteLease{*namespaceDirectoryName_, storageGeneration_};
                  mount.accountRootDirectory = configuration_.accountRootDirectory;
              }
              mount.namespaceDirectoryName = namespaceDirectoryName_;
              return mount;
          },
          [this] { startAudioPolicyTask(); }, logger_),
      runtime_(runtime), crypto_(crypto), players_(players), migration_(boundary, configuration_.recoveryProbe),
      policyIntents_(boundary, policies_, outbox, configuration_.captureSpool, configuration_.availableCapacityProvider,
                     configuration_.policyChangeStepHook),
      policyManifests_(boundary, crypto, policyIntents_, policies_, configuration_.availableCapacityProvider),
      initialLoad_(boundary, policies_, migration_, outbox, logger_, &policyManifests_),
      pageQueue_(runtime.makeSerialQueue(std::string(kPageQueueLabel))) {
    logger_.info("History store init — account_scoped=true namespace=v2");
}

concurrency::ServiceScope& DictationHistoryStore::scope() const {
    return runtime_.scope();
}

DictationHistoryStore::~DictationHistoryStore() {
    // The timed tasks are cancelled first, so no further expiry or audio-policy work starts while
    // the store is being torn down.
    retentionExpiryTask_.cancel();
    audioPolicyTaskV2_.cancel();
    closePlayerFile();
}

std::optional<HistoryWriteLease> DictationHistoryStore::currentWriteLease() const {
    // A lease needs both a mounted namespace and a directory.
    if (!namespaceDirectoryName_ || !directory_) {
        return std::nullopt;
    }
    return HistoryWriteLease{*namespaceDirectoryName_, storageGeneration_};
}

bool DictationHistoryStore::leaseIsCurrent(const std::optional<HistoryWriteLease>& lease) const {
    const auto current = currentWriteLease();
    // Two absent leases do not match. A lease taken at one storageGeneration_ stops matching once
    // the generation differs, even within the same namespace.
    return lease && current && *lease == *current;
}

void DictationHistoryStore::setAvailability(const HistoryWriteAvailability& availability) {
    // The value is compared first, so an equal value is not written again.
    if (published_.writeAvailability.get() != availability) {
        published_.writeAvailability.set(availability);
    }
}

void DictationHistoryStore::refreshCatalog() {
    assertOnMain();
    // Until the archive index is open there is nothing to refresh.
    if (!archiveIndex_) {
        return;
    }
    try {
        // catalog_ caches only the first kCatalogLimit rows from offset 0.
        catalog_ = archiveIndex_->page(0, static_cast<std::int64_t>(kCatalogLimit));
        const auto summary = archiveIndex_->summary();
        if (published_.storageSummary.get() != summary) {
            published_.storageSummary.set(summary);
        }
        auto entries = published_.entries.get();
        // A published entry is dropped when the index no longer has its row or when the row's
        // metadata differs from the entry's.
        const auto kept = std::erase_if(entries, [&](const DictationHistoryEntry& entry) {
            const auto row = archiveIndex_->metadata(entry.id);
            return !row || *row != HistoryEntryMetadata::of(entry);
        });
        // erase_if returns the number removed, so the list is republished only when at least one
        // entry was dropped.
        if (kept > 0) {
            published_.entries.set(std::move(entries));
        }
    } catch (const std::exception&) {
        published_.storagePolicyIssue.set(true);
    }
}

void DictationHistoryStore::assertOnMain() const {
    // assert checks only in builds without NDEBUG.
    assert(main_.isCurrent() && "the history store belongs to the main thread");
}

concurrency::SerialQueue& DictationHistoryStore::cloudJournalQueue() const {
    return outbox_.journal().queue();
}

std::set<platform::Uuid> DictationHistoryStore::protectedRecordIDsOf(
    const std::set<platform::Uuid>& durableReadyIDs, const std::set<platform::Uuid>& pendingCloudIDs,
    const std::map<platform::Uuid, OwnedReadyResult>& owned, const std::optional<std::string>& mountedNamespace) {
    // The union of three sets. Owned ready results count only when they belong to the mounted
    // namespace, so with nothing mounted they add no IDs.
    std::set<platform::Uuid> ids = durableReadyIDs;
    ids.insert(pendingCloudIDs.begin(), pendingCloudIDs.end());
    if (mountedNamespace) {
        for (const auto& [id, result] : owned) {
            if (result.namespaceDirectoryName == *mountedNamespace) {
                // The ID inserted is the payload entry's ID, not the map key.
                ids.insert(result.payload.entry.id);
            }
        }
    }
    return ids;
}

std::set<platform::Uuid> DictationHistoryStore::protectedRecordIDs() const {
    return protectedRecordIDsOf(durableReadyIDs_, pendingCloudDeliveries_.pendingCloudIDs(), ownedReadyResults_,
                                namespaceDirectoryName_);
}

HistoryStoragePolicyV2 DictationHistoryStore::storagePolicy(const std::string& namespaceDirectoryName) const {
    assertOnMain();
    HistoryStoragePolicyStore::Resolution resolution;
    // A required storage choice applies only to the namespace that is mounted now.
    resolution.choiceRequiredForNamespace =
        published_.storageChoiceRequired.get() && namespaceDirectoryName_ == namespaceDirectoryName;
    resolution.accountRoot = configuration_.accountRootDirectory;
    resolution.defaultRetention = configuration_.defaultRetentionPolicy;
    resolution.defaultStorageLimit = configuration_.defaultStorageLimit;
    return policies_.effectivePolicy(namespaceDirectoryName, resolution);
}

std::expected<void, platform::PreferencesError>
DictationHistoryStore::writeLegacyRetentionKey(HistoryRetentionPolicy policy,
                                               const std::string& namespaceDirectoryName) {
    return policies_.writeLegacyRetentionKey(policy, namespaceDirectoryName);
}

std::expected<void, platform::PreferencesError>
DictationHistoryStore::writeLegacyStorageLimitKey(HistoryStorageLimit limit,
                                                  const std::string& namespaceDirectoryName) {
    return policies_.writeLegacyStorageLimitKey(limit, namespaceDirectoryName);
}

void DictationHistoryStore::drainQueues() {
    assertOnMain();
    // The barrier items carry nothing: each returns once everything queued before it has run.
    cloudJournalQueue().sync([] {});
    // The journal queue is drained before the I/O queue. After both return, everything queued on
    // either before this call has run.
    ioQueue_->sync([] {});
}

HistoryWriteAvailability DictationHistoryStore::writeAvailabilityFor(std::optional<std::int64_t> availableBytes,
                                                                     bool inventoryLimitExceeded) {
    // The order decides the case: the inventory limit takes precedence over disk state; unknown
    // capacity pauses writing; free space below kWriteReserveBytes pauses it as low disk.
    if (inventoryLimitExceeded) {
        return HistoryWriteAvailability::PausedInventoryLimit{kInventoryEntryLimit};
    }
    if (!availableBytes) {
        return HistoryWriteAvailability::pausedCapacityUnavailable(kWriteReserveBytes);
    }
    if (*availableBytes < kWriteReserveBytes) {
        return HistoryWriteAvailability::pausedLowDisk(*availableBytes, kWriteReserveBytes);
    }
    return HistoryWriteAvailability::writable();
}

void DictationHistoryStore::refreshWriteAvailability() {
    assertOnMain();
    if (!directory_) {
        return;
    }
    // Without a capacity provider, free space counts as unknown, which pauses writes as capacity
    // unavailable.
    const auto free =
        configuration_.availableCapacityProvider ? configuration_.availableCapacityProvider(*directory_) : std::nullopt;
    const auto target = writeAvailabilityFor(free, inventoryLimitExceeded_);
    if (published_.writeAvailability.get() != target) {
        published_.writeAvailability.set(target);
    }
}

bool DictationHistoryStore::catalogContains(const platform::Uuid& id) const {
    assertOnMain();
    // A linear scan over the cached page, so an ID beyond the first kCatalogLimit rows is reported
    // as absent.
    for (const auto& metadata : catalog_) {
        if (metadata.id == id) {
            return true;
        }
    }
    return false;
}

DictationHistoryEntry DictationHistoryStore::readEntryFile(const PrivateFileBoundary& boundary,
                                                           const HistoryEntryMetadata& metadata,
                                                           const Path& historyDirectory,
                                                           const platform::Uuid& requestedID) {
    // The file is named after the upper-case UUID plus ".json" and is read through the boundary,
    // capped at kEntryFileReadLimit.
    const std::string text = boundary.readTextFile(historyDirectory / (metadata.id.upperString() + ".json"),
                                                   historyDirectory, kEntryFileReadLimit);
    auto decoded = recordjson::decodeBytes<DictationHistoryEntry>(
        text, "DictationHistoryEntry", [](const Json& json) { return DictationHistoryEntry::fromJson(json); });
    if (!decoded) {
        throw decoded.error();
    }
    DictationHistoryEntry entry = std::move(*decoded);
    // A processing status in the index overrides the file's recovery status, but only when the
    // file itself carries a recovery.
    if (metadata.recovery && metadata.recovery->status == HistoryRecovery::Status::processing && entry.recovery) {
        entry.recovery->status = HistoryRecovery::Status::processing;
    }
    // A file whose decoded ID differs from the requested one is rejected as a resource-limit
    // error.
    if (entry.id != requestedID) {
        throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit);
    }
    // Only an explicit false strips the audio; an absent value keeps it.
    if (metadata.audioRetained == std::optional<bool>(false)) {
        return entry.withoutAudio();
    }
    return entry;
}

bool DictationHistoryStore::isHistoryFileName(std::string_view name) {
    if (name == "." || name == "..") {
        return false;
    }
    // Besides entry and audio files, atomic-write temporaries (the boundary's prefix plus ".tmp")
    // count as history files.
    return name.ends_with(".json") || name.ends_with(".m4a") ||
           (name.starts_with(PrivateFileBoundary::kAtomicTemporaryPrefix) && name.ends_with(".tmp"));
}

} // namespace orvane
