// Deleting one entry and clearing the whole history of the mounted account.
#include "orvane/history/DictationHistoryStore.h"

#include "concurrency/Runtime.h"

#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryCaptureSpool.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/history/HistorySaveFiles.h"
#include "orvane/history/ReadyResultOutboxServices.h"

#include <dirent.h>

namespace orvane {
namespace {

// Whether the item exists, for counting what a removal really removed.
bool deletionItemExists(const PrivateFileBoundary& boundary, const std::filesystem::path& file,
                        const std::filesystem::path& root) {
    // Any error other than a missing item counts as present, so a file whose size cannot be read
    // is still counted once its removal succeeds; the count feeds partialRemoval in deleteEntry.
    try {
        (void)boundary.fileSize(file, root);
        return true;
    } catch (const PrivateFileBoundaryError& error) {
        return !error.isMissingItem();
    }
}

// The history files among a directory's names, read from an open descriptor chain; throws the open's error, or
// ioFailure with the error number when the names cannot be read.
std::vector<std::string> historyFileNames(const PrivateFileBoundary& boundary, const std::filesystem::path& directory) {
    // The directory is passed as both the path and its root. The descriptor stays owned by
    // FileDescriptor until fdopendir succeeds, so a failed fdopendir leaves it to be closed there.
    FileDescriptor descriptor = boundary.openDirectoryChain(directory, directory, false);
    DIR* stream = ::fdopendir(descriptor.get());
    if (stream == nullptr) {
        throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::ioFailure, errno);
    }
    (void)descriptor.release();
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end of the directory and on error; errno is cleared
        // before each call so that only a real failure leaves it non-zero.
        errno = 0;
        const ::dirent* item = ::readdir(stream);
        if (item == nullptr) {
            const int failure = errno;
            ::closedir(stream);
            if (failure != 0) {
                throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::ioFailure, failure);
            }
            return names;
        }
        if (DictationHistoryStore::isHistoryFileName(item->d_name)) {
            names.emplace_back(item->d_name);
        }
    }
}

} // namespace

// Refuses in a fixed order: no history directory or no current lease gives notMounted, a lease
// other than the current one gives staleAccountLease, and a running deletion or retention change
// gives deletionAlreadyInProgress. Only then does it change any state.
concurrency::Task<void> DictationHistoryStore::deleteEntry(DictationHistoryEntry entry, HistoryWriteLease lease) {
    assertOnMain();
    if (!directory_) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::notMounted);
    }
    const auto current = currentWriteLease();
    if (!current) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::notMounted);
    }
    if (*current != lease) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::staleAccountLease);
    }
    if (isDeletionInProgress_ || isRetentionChangeInProgress_) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::deletionAlreadyInProgress);
    }
    // Set before the first co_await so that a second deletion, a clear or a policy apply started
    // while the files are removed is refused. Finish resets it on every exit.
    isDeletionInProgress_ = true;
    // From here on no replay saves it again, whatever becomes of this deletion: the user asked for it to go.
    deletionRequestedIDs_.insert(entry.id);
    // The coordinator learns of the ID, together with the lease, before any file or outbox record
    // is touched.
    if (callbacks_.onCloudResultsWillDelete) {
        callbacks_.onCloudResultsWillDelete({entry.id}, lease);
    }
    // Every way out from here clears the flag and, while the lease still holds, tells the coordinator.
    struct Finish {
        DictationHistoryStore* store;
        HistoryWriteLease lease;
        // This runs when the coroutine leaves its scope, including through the throws after
        // co_await. The completion callback is skipped once the lease is no longer current.
        ~Finish() {
            store->isDeletionInProgress_ = false;
            if (store->leaseIsCurrent(lease) && store->callbacks_.onCloudResultsDeletionFinished) {
                store->callbacks_.onCloudResultsDeletionFinished();
            }
        }
    } finish{this, lease};
    // Taken before the I/O. Any teardown or clear in between increments storageGeneration_, and
    // the check after co_await then reports a stale lease.
    const auto generation = storageGeneration_;
    // If the entry is the one playing, playback is stopped and the playing ID cleared before its
    // audio file is removed.
    if (published_.playingEntryID.get() == entry.id) {
        if (player_) {
            player_->stop();
        }
        clearPlaybackStarting();
        published_.playingEntryID.set(std::nullopt);
    }
    std::optional<std::string> mountedName;
    // The outbox steps need both a mounted namespace and an account root; without either, only the
    // spool and the entry's own files are handled.
    if (mountedNamespace_ && !configuration_.accountRootDirectory.empty()) {
        mountedName = mountedNamespace_->directoryName();
    }
    // The lambda takes copies of the paths and names as they are now. Only outbox_ and boundary_
    // are reached through this.
    auto removeFiles = [this, entry, mountedName, root = configuration_.accountRootDirectory,
                        leaseName = lease.namespaceDirectoryName, recoveryRoot = configuration_.recoveryRootDirectory,
                        spool = configuration_.captureSpool, directory = *directory_] {
        if (mountedName) {
            // The journal mark comes first, so pending cloud deliveries for this ID are flagged
            // for discard even if the staged copy below cannot be removed.
            outbox_.journal().markPendingCloudDeliveriesDiscardRequested({entry.id}, root, *mountedName);
            // A new entry's staged copy stays when its acknowledgement met this deletion; left there, the next replay
            // would bring the entry back. It goes before the entry's files, so a failure here leaves the entry whole.
            outbox_.maintenance().discardResults({entry.id}, root, *mountedName);
        }
        // Runs before the entry's files, so a throw here leaves both files in place.
        HistorySaveFiles::retireCaptureSpool(spool, entry, recoveryRoot, leaseName);
        int removed = 0;
        // Audio goes first and JSON second. For example, if the .m4a existed and was removed but
        // the .json removal throws, the error is partialRemoval(1, 2). For an entry with no audio
        // file, a JSON failure reports partialRemoval(0, 2).
        for (const char* extension : {".m4a", ".json"}) {
            const Path file = directory / (entry.id.upperString() + extension);
            try {
                const bool existed = deletionItemExists(boundary_, file, directory);
                boundary_.removeFile(file, directory);
                removed += existed ? 1 : 0;
            } catch (const std::exception&) {
                throw HistoryDeletionError::partialRemoval(removed, 2);
            }
        }
        // The value carries no meaning; performIO is only given something to return.
        return 0;
    };
    co_await performIO(std::move(removeFiles));
    // The files are already gone at this point. If the account was unmounted or remounted
    // meanwhile, the in-memory state of the new mount is left untouched and the caller sees a
    // stale lease.
    if (storageGeneration_ != generation || namespaceDirectoryName_ != lease.namespaceDirectoryName) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::staleAccountLease);
    }
    // A failing row deletion is reported as an index failure, after the files are gone and before
    // the catalog is changed.
    if (archiveIndex_) {
        try {
            archiveIndex_->deleteRecord(entry.id);
        } catch (const std::exception&) {
            throw HistoryArchiveIndexFailure::unavailable("the entry's row could not be deleted");
        }
    }
    std::erase_if(catalog_, [&](const HistoryEntryMetadata& item) { return item.id == entry.id; });
    entryDiskUsageBytes_.erase(entry.id);
    // Also forgotten here, because the outbox copy was discarded inside removeFiles.
    durableReadyIDs_.erase(entry.id); // its staged copy is gone
    // The revision bump also invalidates any live policy preview, since previewPolicyChange drops
    // previews whose revision no longer matches.
    published_.historyRevision.set(published_.historyRevision.get() + 1);
    refreshCatalog();
    refreshWriteAvailability();
    scheduleRetentionExpiry();
}

// Makes the same checks, in the same order, as deleteEntry. Finish only clears the flag here: no
// cloud callbacks are made.
concurrency::Task<void> DictationHistoryStore::clearAllHistory(HistoryWriteLease lease) {
    assertOnMain();
    if (!directory_) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::notMounted);
    }
    const auto current = currentWriteLease();
    if (!current) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::notMounted);
    }
    if (*current != lease) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::staleAccountLease);
    }
    if (isDeletionInProgress_ || isRetentionChangeInProgress_) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::deletionAlreadyInProgress);
    }
    isDeletionInProgress_ = true;
    struct Finish {
        DictationHistoryStore* store;
        ~Finish() { store->isDeletionInProgress_ = false; }
    } finish{this};

    // Listed before anything else changes: the spool files of this account that no capture holds.
    std::optional<std::vector<Path>> spools = std::vector<Path>{};
    if (configuration_.recoveryRootDirectory && configuration_.captureSpool != nullptr) {
        try {
            spools = configuration_.captureSpool->listNamespaceSpools(*configuration_.recoveryRootDirectory,
                                                                      lease.namespaceDirectoryName);
        } catch (const std::exception&) {
            spools.reset(); // unknown: the clear goes on and reports the cleanup incomplete
        }
    }
    stopPlayback();
    // The clear takes a new generation for itself. Loads, deletions and previews that captured the
    // old one see a change, and stillThisClear checks against this new value after each await.
    const auto generation = ++storageGeneration_;
    // Captures by reference. It stays valid because it is only called inside this coroutine, whose
    // frame holds generation and lease.
    const auto stillThisClear = [&] {
        return storageGeneration_ == generation && namespaceDirectoryName_ == lease.namespaceDirectoryName;
    };
    if (mountedNamespace_ && !configuration_.accountRootDirectory.empty()) {
        // The pending-delivery journal is emptied before any file goes, on the cloud journal path
        // rather than the general I/O path.
        auto emptyJournal = [this, root = configuration_.accountRootDirectory,
                             name = mountedNamespace_->directoryName()] {
            outbox_.journal().writePendingCloudDeliveries({}, root, name);
            return 0;
        };
        co_await performCloudJournalIO(std::move(emptyJournal));
    }
    if (!stillThisClear()) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::staleAccountLease);
    }
    std::optional<std::string> mountedName;
    // Read again after the await; stillThisClear has just confirmed that the same namespace is
    // still mounted.
    if (mountedNamespace_ && !configuration_.accountRootDirectory.empty()) {
        mountedName = mountedNamespace_->directoryName();
    }
    auto clearFiles = [this, mountedName, root = configuration_.accountRootDirectory, directory = *directory_, spools,
                       recoveryRoot = configuration_.recoveryRootDirectory, spool = configuration_.captureSpool,
                       leaseName = lease.namespaceDirectoryName] {
        if (mountedName) {
            try {
                // A missing account directory means the outbox holds nothing, so only that error
                // is swallowed; any other outbox error stops the clear before history files are
                // touched.
                outbox_.maintenance().removeAll(root, *mountedName);
            } catch (const ReadyResultOutboxError& error) {
                if (error.code() != ReadyResultOutboxErrorCode::accountDirectoryMissing) {
                    throw;
                }
            }
        }
        // The expected count comes from its own listing, and the loop reads a second one. For
        // example, with 5 history files and a failure on the third removal, the error is
        // partialRemoval(2, 5).
        const auto expected = static_cast<int>(historyFileNames(boundary_, directory).size());
        int removed = 0;
        try {
            for (const auto& name : historyFileNames(boundary_, directory)) {
                boundary_.removeFile(directory / name, directory);
                ++removed;
            }
        } catch (const std::exception&) {
            throw HistoryDeletionError::partialRemoval(removed, expected);
        }
        // Reached only after every history file is gone. A failed spool listing now turns into
        // recoveryCleanupIncomplete, after the in-memory state has been cleared.
        if (!spools) {
            return false;
        }
        // The first spool that cannot be removed ends the loop, and the spools after it stay on
        // disk.
        if (recoveryRoot && spool != nullptr) {
            for (const auto& file : *spools) {
                try {
                    spool->removeSpool(file, leaseName, *recoveryRoot);
                } catch (const std::exception&) {
                    return false;
                }
            }
        }
        return true;
    };
    const bool spoolCleanupComplete = co_await performIO(std::move(clearFiles));
    if (!stillThisClear()) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::staleAccountLease);
    }
    if (archiveIndex_) {
        try {
            archiveIndex_->deleteAllRecords();
        } catch (const std::exception&) {
            throw HistoryArchiveIndexFailure::unavailable("the rows could not be deleted");
        }
    }
    // After deleteAllRecords the empty index matches the empty catalog, so the index counts as
    // ready. The pending accounting retry and its flags are reset along with it.
    indexIsReady_ = true;
    accountingRetryTask_.cancel();
    accountingRetryTask_ = {};
    published_.archiveAccountingIncomplete.set(false);
    accountingRebuildScheduled_ = false;
    published_.storagePolicyIssue.set(false);
    catalog_.clear();
    published_.entries.set({});
    durableReadyIDs_.clear();
    pendingCloudDeliveries_.forgetPendingCloudIDs();
    entryDiskUsageBytes_.clear();
    if (mountedNamespace_) {
        // Only this namespace's held results are dropped, and their audio bytes are taken off the
        // running total. Results held for other namespaces stay.
        std::erase_if(ownedReadyResults_, [&](const auto& item) {
            if (item.second.namespaceDirectoryName != mountedNamespace_->directoryName()) {
                return false;
            }
            ownedReadyResultAudioBytes_ -= static_cast<std::int64_t>(item.second.payload.audioM4A.size());
            return true;
        });
        publishVolatileReadyResults();
    }
    published_.historyRevision.set(published_.historyRevision.get() + 1);
    refreshCatalog();
    refreshWriteAvailability();
    scheduleRetentionExpiry();
    // Thrown last, so the caller sees the error with history already cleared and published as
    // empty.
    if (!spoolCleanupComplete) {
        throw HistoryDeletionError(HistoryDeletionErrorCode::recoveryCleanupIncomplete);
    }
}

} // namespace orvane
