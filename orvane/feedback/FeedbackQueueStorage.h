#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Error.h"
#include "orvane/feedback/QueuedFeedback.h"
#include "orvane/foundation/PrivateFileBoundaryError.h"
#include "platform/Log.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
class PrivateFileBoundary;

enum class FeedbackQueueStorageErrorCode {
    unavailable,         // the directory was refused when the queue was made
    unreadableQueueItem, // a purge left items of the owner behind
};

class FeedbackQueueStorageError : public CodedError<FeedbackQueueStorageErrorCode> {
public:
    explicit FeedbackQueueStorageError(FeedbackQueueStorageErrorCode code);
};

// The feedback queue's files: one JSON file per item, named after its identifier, in a private directory marked to
// stay out of the search index. Bounded to 500 items (a write beyond evicts the oldest file) and 30 days (loading
// removes older items). Only ".json" names are items; everything else in the directory is left alone. Audio files
// the items name are never deleted here. Synchronous; main thread.
class FeedbackQueueStorage {
public:
    using Item = std::pair<std::string, QueuedFeedback>;
    static constexpr std::size_t kCapacity = 500;
    static constexpr std::chrono::seconds kExpiry{2'592'000};
    static constexpr std::string_view kMarkerName = ".metadata_never_index";

    // Prepares the directory (0700) and its marker (0600, created empty when missing). A refusal is logged and makes
    // every storage operation refuse for the life of the object.
    FeedbackQueueStorage(const PrivateFileBoundary& files, std::filesystem::path directory,
                         std::function<concurrency::WallInstant()> now, platform::Logger logger);

    bool isAvailable() const { return available_; }
    const std::filesystem::path& directory() const { return directory_; }

    // Writes the item atomically as "<id>.json" (0600), then evicts one file when more than 500 are present. False,
    // and nothing changed, when unavailable or when it cannot be encoded or written.
    bool persist(const QueuedFeedback& item, const std::string& id);
    // Every readable item in listing order, with a missing creation date filled in from the file's and expired items
    // removed. A file that does not decode is removed and logged, and the load goes on. So is an entry no confined
    // read accepts (a link, a file of another user, a folder, a pipe, a file the user cannot read or past the read
    // bound): it is set aside (a folder renamed to a name that is no item's, anything else removed, never followed)
    // with one log line; one that cannot even be set aside is skipped, logged. Throws
    // FeedbackQueueStorageError(unavailable) and the directory's PrivateFileBoundaryError (listing, and reading,
    // dating or removing an item for reasons that may pass).
    std::vector<Item> loadQueue();
    // Removes the owner's items and checks that none is left; throws as loadQueue, also when an unsafe entry cannot be
    // set aside (whose it is cannot be told), and unreadableQueueItem when an item of the owner stays.
    void purgeOwnedItems(const FeedbackPrincipal& owner);
    // Removes the item's file; a missing file is no error. Throws PrivateFileBoundaryError.
    void removeItem(const std::string& id);
    // The number of ".json" entries; 0 when the directory cannot be listed.
    std::size_t queuedFileCount() const;
    // Removes the ".json" file with the earliest modification date (the first listed among equals).
    void evictOldest();

    bool isExpired(const QueuedFeedback& item) const;

    // For a launch that built no queue (feedback switched off): removes the owner's items from the queue's folder,
    // where a launch with feedback on may have left them and a later one would send them. A folder that does not
    // exist holds nothing. Throws as purgeOwnedItems, and FeedbackQueueStorageError(unavailable) when the folder is
    // refused (a file or a link in its place, another user's folder).
    static void purgeOwnedItemsInFolder(const PrivateFileBoundary& files, const std::filesystem::path& directory,
                                        const FeedbackPrincipal& owner, std::function<concurrency::WallInstant()> now,
                                        platform::Logger logger);

private:
    // `accountForEveryEntry`: an unsafe entry that cannot be set aside is thrown rather than skipped.
    std::vector<Item> loadItems(bool accountForEveryEntry);
    void setAside(const std::filesystem::path& file, const PrivateFileBoundaryError& reason);
    std::filesystem::path fileOf(const std::string& id) const;
    std::vector<std::filesystem::path> itemFiles() const;

    const PrivateFileBoundary& files_;
    std::filesystem::path directory_;
    std::function<concurrency::WallInstant()> now_;
    platform::Logger logger_;
    bool available_ = false;
};

} // namespace orvane
