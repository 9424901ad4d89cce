/*
 * Stores the feedback queue as one JSON file per item in a private directory, reached only through
 * PrivateFileBoundary, with a marker file secured at startup. The constructor decides availability
 * once; after that, every operation returns false, returns nothing or throws while the storage is
 * unavailable. persist writes atomically and evicts the oldest file when the count passes the
 * capacity. loadItems reads every item file: it sets aside unsafe entries, deletes undecodable or
 * expired items, and fills in a missing creation date from the file's modification time.
 * purgeOwnedItems loads in strict mode and reloads to confirm the owner has no items left.
 */
#include "orvane/feedback/FeedbackQueueStorage.h"

#include "orvane/foundation/PrivateFileBoundary.h"

#include <cerrno>

namespace orvane {
namespace {

bool isQueueItemFile(const std::filesystem::path& path) {
    // Only names ending in .json are items; set-aside names end in a counter instead, so they drop
    // out of every later listing.
    return path.extension() == ".json";
}

// An entry that no confined read accepts, and never will: a link, a file of another user, a folder, a pipe or device,
// a file the user may not read, one past every read bound. The queue never wrote such a thing; it is never read.
bool isUnsafeQueueEntry(const PrivateFileBoundaryError& error) {
    // A true result means the entry can never be read and is set aside; a false result makes the
    // caller rethrow the error.
    switch (error.code()) {
    case PrivateFileBoundaryErrorCode::symbolicLink:
    case PrivateFileBoundaryErrorCode::wrongOwner:
    case PrivateFileBoundaryErrorCode::unexpectedFileType:
    case PrivateFileBoundaryErrorCode::insecurePermissions:
    case PrivateFileBoundaryErrorCode::resourceLimit:
        return true;
    case PrivateFileBoundaryErrorCode::ioFailure:
        // For a plain I/O failure, only these errno values mark the entry as unreadable for good;
        // any other errno is treated as transient and rethrown.
        switch (error.errnoValue()) {
        case ELOOP:
        case EACCES:
        case EPERM:
        case ENXIO:
        case EISDIR:
        case EFBIG:
        case EOVERFLOW:
            return true;
        default:
            return false;
        }
    // These errors concern the directory rather than one entry, so no entry is set aside for them.
    case PrivateFileBoundaryErrorCode::outsidePrivateRoot:
    case PrivateFileBoundaryErrorCode::missingParent:
        break;
    }
    return false;
}

} // namespace

FeedbackQueueStorageError::FeedbackQueueStorageError(FeedbackQueueStorageErrorCode code)
    : CodedError(code, code == FeedbackQueueStorageErrorCode::unavailable ? "feedback queue unavailable"
                                                                          : "feedback queue item unreadable") {}

FeedbackQueueStorage::FeedbackQueueStorage(const PrivateFileBoundary& files, std::filesystem::path directory,
                                           std::function<concurrency::WallInstant()> now, platform::Logger logger)
    : files_(files), directory_(std::move(directory)), now_(std::move(now)), logger_(std::move(logger)) {
    try {
        // A marker that does not exist yet (ENOENT) is created empty. Any other boundary error,
        // for either the directory or the marker, leaves the storage unavailable.
        files_.ensureDirectory(directory_, directory_, true);
        const auto marker = directory_ / kMarkerName;
        try {
            files_.securePrivateFile(marker, directory_);
        } catch (const PrivateFileBoundaryError& error) {
            if (!error.isIoFailure(ENOENT)) {
                throw;
            }
            files_.writeFileAtomically(std::string_view(), marker, directory_);
        }
        // Availability is set only when both steps succeed. A boundary error is only logged, so
        // the constructor does not throw for it.
        available_ = true;
    } catch (const PrivateFileBoundaryError&) {
        logger_.error("feedback queue refused insecure filesystem boundary");
    }
}

std::filesystem::path FeedbackQueueStorage::fileOf(const std::string& id) const {
    // The id is the file stem verbatim; loadItems recovers the id from the stem.
    return directory_ / (id + ".json");
}

bool FeedbackQueueStorage::persist(const QueuedFeedback& item, const std::string& id) {
    if (!available_) {
        return false;
    }
    try {
        // An encoding error is thrown into the same handler as a write error, so either one is
        // only logged and yields false.
        const auto bytes = item.encoded();
        if (!bytes) {
            throw bytes.error();
        }
        files_.writeFileAtomically(*bytes, fileOf(id), directory_);
    } catch (const Error& error) {
        logger_.error("feedback persist failed", {{"error", error.message()}});
        return false;
    }
    // Eviction runs after the write, so the new item counts toward the capacity. Each persist
    // removes at most one file: at capacity plus one files, one file is evicted.
    if (queuedFileCount() > kCapacity) {
        evictOldest();
    }
    return true;
}

std::vector<std::filesystem::path> FeedbackQueueStorage::itemFiles() const {
    std::vector<std::filesystem::path> items;
    for (auto& entry : files_.listDirectory(directory_, directory_, std::nullopt)) {
        if (isQueueItemFile(entry)) {
            items.push_back(std::move(entry));
        }
    }
    return items;
}

std::size_t FeedbackQueueStorage::queuedFileCount() const {
    try {
        // A listing failure counts as zero files, so it never triggers an eviction.
        return itemFiles().size();
    } catch (const PrivateFileBoundaryError&) {
        return 0;
    }
}

void FeedbackQueueStorage::evictOldest() {
    std::vector<std::filesystem::path> items;
    try {
        items = itemFiles();
    } catch (const PrivateFileBoundaryError&) {
        return;
    }
    if (items.empty()) {
        return;
    }
    const auto dateOf = [this](const std::filesystem::path& file) {
        try {
            return files_.modificationDate(file, directory_);
        } catch (const PrivateFileBoundaryError&) {
            // An unreadable date counts as the far future, so it is never picked while any
            // readable date exists; if every date is unreadable, the first listed file is removed.
            return std::chrono::system_clock::time_point::max(); // unreadable: counts as the far future
        }
    };
    // The comparison is strict, so on equal dates the earlier-listed file stays the candidate.
    const std::filesystem::path* candidate = &items.front();
    for (std::size_t index = 1; index < items.size(); ++index) {
        // Each comparison reads both dates anew: the candidate's file may have changed meanwhile.
        if (dateOf(items[index]) < dateOf(*candidate)) {
            candidate = &items[index];
        }
    }
    try {
        files_.removeFile(*candidate, directory_);
    } catch (const PrivateFileBoundaryError&) {
        // Eviction is best effort: the next write tries again.
    }
    logger_.error("feedback queue at cap — evicted oldest to keep newest", {{"cap", kCapacity}});
}

bool FeedbackQueueStorage::isExpired(const QueuedFeedback& item) const {
    if (!item.createdAt) {
        return false;
    }
    // Age is in seconds. An item with no creation date never expires here, and an age equal to
    // kExpiry already counts as expired.
    const double age =
        ReferenceDate::fromWall(now_()).secondsSinceReferenceDate - item.createdAt->secondsSinceReferenceDate;
    return age >= static_cast<double>(kExpiry.count());
}

void FeedbackQueueStorage::setAside(const std::filesystem::path& file, const PrivateFileBoundaryError& reason) {
    // A folder keeps its contents under a name that is no item's; anything else loses its name.
    for (int attempt = 0;; ++attempt) {
        // The names tried are .set-aside-<stem>-0, then -1, and so on. EEXIST moves on to the next
        // name; any other error, or a collision on attempt 15 (the sixteenth name), is rethrown.
        const std::string aside = ".set-aside-" + file.stem().string() + "-" + std::to_string(attempt);
        try {
            (void)files_.setAsideUnsafeItem(file, aside, directory_);
            break;
        } catch (const PrivateFileBoundaryError& error) {
            if (!error.isIoFailure(EEXIST) || attempt == 15) {
                throw;
            }
        }
    }
    // The log entry is written only after the move succeeds and records the original refusal's
    // code and errno.
    logger_.error(
        "feedback queue set aside unsafe item",
        {{"reason", std::string(privateFileBoundaryErrorCodeName(reason.code())), platform::Privacy::publicValue},
         {"errno", std::to_string(reason.errnoValue()), platform::Privacy::publicValue}});
}

std::vector<FeedbackQueueStorage::Item> FeedbackQueueStorage::loadQueue() {
    // This is the lenient mode: an unsafe entry that cannot be set aside is only logged, and the
    // load goes on.
    return loadItems(false);
}

std::vector<FeedbackQueueStorage::Item> FeedbackQueueStorage::loadItems(bool accountForEveryEntry) {
    if (!available_) {
        throw FeedbackQueueStorageError(FeedbackQueueStorageErrorCode::unavailable);
    }
    std::vector<Item> loaded;
    for (const auto& file : itemFiles()) {
        PrivateFileBoundary::Bytes bytes;
        std::chrono::system_clock::time_point modified;
        try {
            bytes = files_.readFile(file, directory_, std::nullopt);
            modified = files_.modificationDate(file, directory_);
        } catch (const PrivateFileBoundaryError& error) {
            if (error.isMissingItem()) {
                continue; // gone meanwhile
            }
            if (!isUnsafeQueueEntry(error)) {
                throw;
            }
            // One such entry must keep neither the other items from being sent nor a deletion from being done.
            try {
                setAside(file, error);
            } catch (const PrivateFileBoundaryError&) {
                // In strict mode, one entry that can be neither read nor moved aside aborts the
                // load, because the purge could not vouch for it.
                if (accountForEveryEntry) {
                    throw; // whose it is cannot be told, nor that it is gone
                }
                logger_.error("feedback queue kept an unsafe item it could not set aside");
            }
            continue;
        }
        const std::string id = file.stem().string();
        auto item = QueuedFeedback::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!item) {
            // One damaged file must not keep every other item from ever being sent.
            files_.removeFile(file, directory_);
            logger_.error("feedback queue dropped unreadable item");
            continue;
        }
        if (!item->createdAt) {
            // An item without a creation date takes the file's modification time and is rewritten,
            // so later loads see the same date; if the rewrite fails, the date still applies for
            // this load.
            item->createdAt = ReferenceDate::fromWall(modified);
            (void)persist(*item, id);
        }
        if (isExpired(*item)) {
            // Expired items are deleted during the load and never returned to callers.
            files_.removeFile(file, directory_);
            logger_.info("feedback expired during queue load");
            continue;
        }
        loaded.emplace_back(id, std::move(*item));
    }
    return loaded;
}

void FeedbackQueueStorage::purgeOwnedItems(const FeedbackPrincipal& owner) {
    // The first pass removes the owner's items. The second load throws unreadableQueueItem if any
    // still belong to the owner, so a purge never reports success over a remaining item.
    for (const auto& [id, item] : loadItems(true)) {
        if (item.ownerPrincipal == owner) {
            removeItem(id);
        }
    }
    for (const auto& [id, item] : loadItems(true)) {
        if (item.ownerPrincipal == owner) {
            throw FeedbackQueueStorageError(FeedbackQueueStorageErrorCode::unreadableQueueItem);
        }
    }
}

void FeedbackQueueStorage::removeItem(const std::string& id) {
    files_.removeFile(fileOf(id), directory_);
}

void FeedbackQueueStorage::purgeOwnedItemsInFolder(const PrivateFileBoundary& files,
                                                   const std::filesystem::path& directory,
                                                   const FeedbackPrincipal& owner,
                                                   std::function<concurrency::WallInstant()> now,
                                                   platform::Logger logger) {
    try {
        // A missing parent means the folder was never made and nothing was ever queued; any other
        // boundary error propagates to the caller.
        files.ensureDirectory(directory, directory, false);
    } catch (const PrivateFileBoundaryError& error) {
        if (error.code() == PrivateFileBoundaryErrorCode::missingParent) {
            return; // never made: nothing was ever queued
        }
        throw;
    }
    // A temporary storage is built over the folder, and its constructor may create the marker. If
    // that storage ends up unavailable, the purge throws the unavailable error from the load.
    FeedbackQueueStorage storage(files, directory, std::move(now), std::move(logger));
    storage.purgeOwnedItems(owner);
}

} // namespace orvane
