#pragma once

#include "orvane/foundation/FileDescriptor.h"
#include "orvane/history/HistoryArchiveIndexFailure.h"
#include "orvane/history/HistoryEntryMetadata.h"
#include "orvane/history/HistorySearchText.h"
#include "orvane/history/HistoryStoragePolicy.h"
#include "orvane/history/HistoryStorageSummary.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace orvane {
class HistorySqliteStatement;
class PrivateFileBoundary;

// The query side of one mounted history namespace: a private temporary SQLite database, one row per entry file,
// rebuilt from the entry files at every mount and gone when the last reference is dropped. Entry rows carry the entry's
// metadata and its folded texts; placeholder rows stand for entry files that could not be read (no item, time 0,
// always protected, counted in bytes only).
//
// The rows hold what the user dictated, so nothing of them leaves the namespace's private folder: the database is a
// file of its own (mode 0600) in the folder's "history-index" subfolder, never SQLite's unnamed temporary file in the
// system's temporary folder (outside the private root, maybe on another, unencrypted disk, freed unwiped); SQLite's
// own transient storage stays in memory; deleted rows are overwritten (secure_delete); and the file is emptied and
// removed when the index closes (a crash leaves it to the next mount, which removes what earlier runs left).
//
// Every operation may be called from any thread and holds the index's recursive lock for its whole use of the
// database. Every value reaches SQL as a bound parameter; statement texts are constants. Every write first checks
// that both the namespace volume and the volume of the index's own folder keep 512 MiB + 64 KiB free; while the
// initial load fills the index one check covers up to 15 writes.
//
// Writes made while the initial load fills the index, or inside a `WriteBatch`, share one transaction: one commit for
// the lot instead of one per row, which is most of the cost of a load. Without a rollback journal a transaction only
// groups commits (there is nothing to roll back to); a crash loses nothing, since the index is rebuilt from the entry
// files at every mount.
class HistoryArchiveIndex : public std::enable_shared_from_this<HistoryArchiveIndex> {
public:
    using Path = std::filesystem::path;
    using CapacityProvider = std::function<std::optional<std::int64_t>(const Path& directory)>;
    using Failure = HistoryArchiveIndexFailure;

    // Free bytes each volume must keep beyond which a write may proceed: more than this many.
    static constexpr std::int64_t kCapacityFloor = 536'936'447;
    static constexpr std::int64_t kBulkWriteCharge = 65'536;
    static constexpr std::int64_t kBulkBudgetCeiling = 537'919'488;
    static constexpr std::int64_t kMaximumPageRows = 128;

    // One decision of the retention walk: delete the whole entry (bytes = its disk bytes) or only its audio (bytes =
    // its audio bytes).
    struct Action {
        HistoryEntryMetadata metadata;
        bool deleteText = false;
        std::int64_t bytes = 0;
        friend bool operator==(const Action&, const Action&) = default;
    };

    struct Impact {
        std::int64_t wholeEntryDeletions = 0;
        std::int64_t audioOnlyDeletions = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const Impact&, const Impact&) = default;
    };

    class ActionCursor;

    // Groups the index writes made while it lives into one transaction, committed when the last batch (and the initial
    // load) ends. Other threads' writes in that time join the same transaction; every read sees every write at once.
    class WriteBatch {
    public:
        explicit WriteBatch(HistoryArchiveIndex& index);
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;
        // Commits quietly when `commit` was not called (on an error path, say); a failed commit closes the index.
        ~WriteBatch();

        // Ends the batch now; a failed commit closes the index and throws `unavailable`.
        void commit();

    private:
        HistoryArchiveIndex* index_;
    };

    // The subfolder of the namespace folder that holds the index's database files.
    static constexpr std::string_view kStorageDirectoryName = "history-index";

    // Ensures the namespace directory and the index's folder in it (their failures are thrown unchanged), removes the
    // database files earlier runs left there, checks free space, and creates and opens a database file of its own with
    // the fixed pragmas and schema. Anything else failing is `unavailable`, and leaves no file behind.
    static std::shared_ptr<HistoryArchiveIndex> open(const PrivateFileBoundary& boundary, Path namespaceRoot,
                                                     CapacityProvider availableCapacity, bool bulkLoading);
    // Where the indexes of a namespace keep their database files.
    static Path storageDirectoryOf(const Path& namespaceRoot) { return namespaceRoot / kStorageDirectoryName; }

    HistoryArchiveIndex(const HistoryArchiveIndex&) = delete;
    HistoryArchiveIndex& operator=(const HistoryArchiveIndex&) = delete;
    ~HistoryArchiveIndex();

    const Path& namespaceRoot() const { return namespaceRoot_; }
    // This index's database file; gone once the index is closed.
    const Path& databaseFile() const { return databaseFile_; }

    void checkCapacity(bool bulkWrite);
    // `audioBytes` overrides the metadata's audio size; negative sizes are stored as 0. `search` holds the entry's
    // folded texts; without it a new row has none (its search reads the entry file) and an existing row keeps its own.
    void upsert(const HistoryEntryMetadata& metadata, std::int64_t diskBytes,
                std::optional<std::int64_t> audioBytes = std::nullopt,
                std::optional<HistorySearchText> search = std::nullopt);
    void insertPlaceholder(const platform::Uuid& id, std::int64_t diskBytes);
    bool contains(const platform::Uuid& id);
    HistoryStorageSummary summary();
    std::optional<HistoryEntryMetadata> metadata(const platform::Uuid& id);
    std::optional<std::int64_t> diskBytes(const platform::Uuid& id);
    // Newest first; at most 128 rows whatever is asked, negative values read as 0.
    std::vector<HistoryEntryMetadata> page(std::int64_t offset, std::int64_t limit);
    // The 128 entries that follow `after` newest first, or the 128 newest without it.
    std::vector<HistoryEntryMetadata> keysetPage(const std::optional<HistoryEntryMetadata>& after);
    // One row a search may show: its metadata, and whether its final text holds the query (none when the row has no
    // texts yet and only its entry file can tell).
    struct SearchCandidate {
        HistoryEntryMetadata metadata;
        std::optional<bool> transcriptMatches;
    };
    // Up to 128 entry rows after `after` (newest first) whose kept texts contain `foldedQuery`, with the rows that
    // have no texts yet.
    std::vector<SearchCandidate> searchCandidates(std::string_view foldedQuery,
                                                  const std::optional<HistoryEntryMetadata>& after);
    // Keeps the folded texts of an entry row written without them, so later searches need not read its file again.
    void rememberSearchText(const platform::Uuid& id, const HistorySearchText& search);
    // Bytes of the rows retention may reclaim: unprotected entries and placeholders.
    std::int64_t unprotectedBytes(const std::set<platform::Uuid>& protectedIDs);
    // The earliest moment the policy's age limits delete text or audio of an unprotected entry; none when the policy
    // has no age limit or nothing would expire.
    std::optional<ReferenceDate> nextExpiry(const HistoryStoragePolicyV2& policy,
                                            const std::set<platform::Uuid>& protectedIDs);
    // What applying the policy at `now` would delete. `legacyLimit` is the storage limit in force for the policy (its
    // own when it carries one, else the store's).
    Impact retentionImpact(const HistoryStoragePolicyV2& policy, HistoryStorageLimit legacyLimit,
                           const std::set<platform::Uuid>& protectedIDs, ReferenceDate now);
    std::unique_ptr<ActionCursor> actionCursor(const HistoryStoragePolicyV2& policy, HistoryStorageLimit legacyLimit,
                                               const std::set<platform::Uuid>& protectedIDs, ReferenceDate now);
    // Ends bulk mode and commits what the load wrote; a failed commit closes the index and throws `unavailable`.
    void finishBulkLoading();
    void deleteRecord(const platform::Uuid& id);
    void deleteAllRecords();
    // Drops the database and every row; from then on every operation that needs it is `unavailable`.
    void close();

    // The byte limit of a retention walk: the smaller of the policy's archive limit and the legacy limit's budget,
    // when present.
    static std::optional<std::int64_t> walkByteLimit(const HistoryStoragePolicyV2& policy,
                                                     HistoryStorageLimit legacyLimit);
    // The storage limit in force for a policy: the one it carries, else the store's published one.
    static HistoryStorageLimit effectiveLegacyLimit(const HistoryStoragePolicyV2& policy,
                                                    HistoryStorageLimit storeLimit);

private:
    friend class ActionCursor;

    HistoryArchiveIndex(Path namespaceRoot, CapacityProvider availableCapacity, bool bulkLoading);

    void prepareStorage(const PrivateFileBoundary& boundary);
    void openDatabase(const PrivateFileBoundary& boundary);
    void removeDatabaseFile();
    void execute(const char* sql);
    // Under the lock, before each write: opens the shared transaction while a batch or the bulk load holds it.
    void joinTransaction();
    // As above, the bulk load's writes first taking their hold.
    void joinBulkTransaction();
    void holdTransaction();
    // Commits once no batch and no bulk load holds the transaction any more; a failed commit closes the index.
    void releaseTransaction();
    sqlite3* database() const;
    std::vector<HistoryEntryMetadata> readItems(HistorySqliteStatement& statement);

    Path namespaceRoot_;
    Path storageDirectory_;
    // The index's folder, opened through the boundary's checks when the index opened: the file goes through it at
    // the end, whenever the last reference goes and whatever is left of the rest of the application by then.
    FileDescriptor storageFolder_;
    // Empty until the file is made, and again once it is removed.
    Path databaseFile_;
    CapacityProvider availableCapacity_;
    mutable std::recursive_mutex lock_;
    bool bulkLoading_;
    std::int64_t bulkWriteBudget_ = 0;
    // Live write batches, plus one while the bulk load holds the transaction.
    int transactionHolds_ = 0;
    bool bulkHoldsTransaction_ = false;
    sqlite3* database_ = nullptr;
    // The entry insert, prepared once: the initial load runs it for every entry of the namespace.
    std::unique_ptr<HistorySqliteStatement> upsertStatement_;
};

// Walks every row once, newest first, for one policy, yielding the deletions it calls for; counters only, so any
// number of rows runs in constant memory. Keeps its index alive; each step holds the index's lock.
class HistoryArchiveIndex::ActionCursor {
public:
    ActionCursor(const ActionCursor&) = delete;
    ActionCursor& operator=(const ActionCursor&) = delete;
    ~ActionCursor();

    // The next action, or none once every row is walked.
    std::optional<Action> next();

private:
    friend class HistoryArchiveIndex;

    ActionCursor(std::shared_ptr<HistoryArchiveIndex> owner, const HistoryStoragePolicyV2& policy,
                 HistoryStorageLimit legacyLimit, std::set<platform::Uuid> protectedIDs, ReferenceDate now);

    std::optional<Action> step();
    std::optional<Action> decide(const HistoryEntryMetadata& metadata, std::int64_t diskBytes, std::int64_t audioBytes);

    std::shared_ptr<HistoryArchiveIndex> owner_;
    std::unique_ptr<HistorySqliteStatement> statement_;
    HistoryStoragePolicyV2 policy_;
    std::set<platform::Uuid> protectedIDs_;
    ReferenceDate now_;
    std::optional<std::int64_t> byteLimit_;
    bool exhausted_ = false;
    std::int64_t eligibleRank_ = 0;
    std::int64_t audioRank_ = 0;
    std::int64_t retainedBytes_ = 0;
    bool quotaExhausted_ = false;
};

} // namespace orvane
