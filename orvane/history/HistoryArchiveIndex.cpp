/*
 * Keeps a disposable SQLite index of one account namespace's history metadata in a randomly named
 * file, which is emptied and removed on close and swept as a leftover on a later open. open
 * creates the folder, sweeps leftovers, checks free space and then makes the database, in that
 * order. Writes join a transaction kept open while a WriteBatch or bulk loading holds it; reads
 * return decoded metadata newest first. ActionCursor walks every row in that order to decide what
 * retention deletes, and retentionImpact totals its decisions. All database access goes through
 * lock_.
 */
#include "orvane/history/HistoryArchiveIndex.h"

#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistorySearchText.h"
#include "orvane/history/HistorySqliteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <utility>

namespace orvane {
namespace {

// The order here is the order of upsert's parameters 1 to 7; the two search texts are bound after
// them as 8 and 9.
constexpr const char* kColumns = "id, created_at, item, disk_bytes, protected_record, has_audio, audio_bytes";
// Matches the records_order index column for column, so these orderings read the index instead of
// sorting; id breaks ties between entries created at the same time.
constexpr const char* kOrder = "created_at DESC, id ASC";

// The platform's distant future, where placeholders sort in a walk: no retention age ever reaches them.
constexpr double kDistantFuture = 63'113'904'000.0;

// Rows and their texts spill from the 1 MiB page cache into the index's own file only; SQLite's transient storage
// (sorts, statement journals) would otherwise go to unnamed files in the system's temporary folder, so it stays in
// memory, which the fixed statements keep small (every ordering walks the index). Freed space is overwritten.
constexpr std::array<const char*, 11> kSetupStatements{
    "PRAGMA journal_mode=OFF",
    "PRAGMA synchronous=OFF",
    "PRAGMA cache_size=-1024",
    "PRAGMA mmap_size=0",
    "PRAGMA cache_spill=ON",
    "PRAGMA auto_vacuum=INCREMENTAL",
    "PRAGMA temp_store=MEMORY",
    "PRAGMA secure_delete=ON",
    "PRAGMA trusted_schema=OFF",
    "CREATE TABLE records (id TEXT PRIMARY KEY, created_at REAL NOT NULL, item BLOB, disk_bytes INTEGER NOT NULL, "
    "protected_record INTEGER NOT NULL, has_audio INTEGER NOT NULL, audio_bytes INTEGER NOT NULL, "
    "search_transcript TEXT, search_original TEXT)",
    "CREATE INDEX records_order ON records(created_at DESC, id ASC)",
};

// The shared WHERE condition of the byte and expiry queries, with one placeholder per protected id; the ids are
// bound in ascending text order from `firstParameter` on.
std::string protectedFilter(const std::set<platform::Uuid>& protectedIDs, bool includeItemless) {
    // With includeItemless, placeholder rows (no item) count whatever their protected flag, as the
    // byte sum needs; without it only decodable unprotected rows count, as the expiry query needs.
    std::string sql =
        includeItemless ? "(item IS NULL OR protected_record=0)" : "item IS NOT NULL AND protected_record=0";
    if (!protectedIDs.empty()) {
        sql += " AND id NOT IN (";
        // Example: three protected ids append " AND id NOT IN (?,?,?)".
        for (std::size_t i = 0; i < protectedIDs.size(); ++i) {
            sql += i == 0 ? "?" : ",?";
        }
        sql += ")";
    }
    return sql;
}

void bindProtectedIDs(HistorySqliteStatement& statement, const std::set<platform::Uuid>& protectedIDs,
                      int firstParameter) {
    int parameter = firstParameter;
    // Every row stores its id in upper case, so binding the ids the same way makes the NOT IN
    // comparison match.
    for (const auto& id : protectedIDs) {
        statement.bindText(parameter++, id.upperString());
    }
}

HistoryEntryMetadata decodeItem(std::optional<std::span<const std::uint8_t>> bytes) {
    // A missing, empty or oversized blob throws rather than being skipped, so a read fails instead
    // of silently dropping an entry.
    if (!bytes || bytes->empty() || bytes->size() > HistoryEntryMetadata::kMaximumEncodedBytes) {
        throw HistoryArchiveIndexFailure::corruptMetadata("a stored item is empty or too large");
    }
    auto decoded =
        HistoryEntryMetadata::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!decoded) {
        // The decoder's own failure is rethrown unchanged.
        throw decoded.error();
    }
    return std::move(*decoded);
}

bool isProtected(const HistoryEntryMetadata& metadata) {
    // Only an unfinished recovery or an explicit false for createdAtIsKnown protects an entry; an
    // absent createdAtIsKnown does not.
    return metadata.isUnfinishedRecovery || metadata.createdAtIsKnown == std::optional<bool>(false);
}

bool hasAudio(const HistoryEntryMetadata& metadata) {
    // Only an explicit false means no audio; an absent value counts as audio present.
    return metadata.audioRetained != std::optional<bool>(false);
}

// A fresh random name for a database file: two indexes of one namespace (a rebuild while a walk still holds the old
// one) never share a file.
std::string indexDatabaseName() {
    std::random_device random;
    // Two 32-bit draws are joined into 64 bits and printed as 16 hex digits, giving names such as
    // index-0000000100000002.sqlite.
    const std::uint64_t value = (std::uint64_t{random()} << 32) ^ random();
    char name[40];
    std::snprintf(name, sizeof name, "index-%016llx.sqlite", static_cast<unsigned long long>(value));
    return name;
}

} // namespace

std::shared_ptr<HistoryArchiveIndex> HistoryArchiveIndex::open(const PrivateFileBoundary& boundary, Path namespaceRoot,
                                                               CapacityProvider availableCapacity, bool bulkLoading) {
    // Held by a shared pointer from the start, because actionCursor calls shared_from_this to keep
    // the index alive while a cursor runs.
    std::shared_ptr<HistoryArchiveIndex> index(
        new HistoryArchiveIndex(std::move(namespaceRoot), std::move(availableCapacity), bulkLoading));
    // The sweep comes before the capacity check, so space freed by a crashed run counts. It also
    // comes before the new file is created, so this index's own file is never swept.
    boundary.ensureDirectory(index->namespaceRoot_, index->namespaceRoot_, true);
    index->prepareStorage(boundary);
    // The open itself is never charged to a bulk budget; it always measures the volumes.
    index->checkCapacity(false);
    index->openDatabase(boundary);
    return index;
}

HistoryArchiveIndex::HistoryArchiveIndex(Path namespaceRoot, CapacityProvider availableCapacity, bool bulkLoading)
    : namespaceRoot_(std::move(namespaceRoot)), storageDirectory_(storageDirectoryOf(namespaceRoot_)),
      availableCapacity_(std::move(availableCapacity)), bulkLoading_(bulkLoading) {}

HistoryArchiveIndex::~HistoryArchiveIndex() {
    close();
}

void HistoryArchiveIndex::prepareStorage(const PrivateFileBoundary& boundary) {
    // Kept open, because removeDatabaseFile resolves the file name against this descriptor with
    // openat and unlinkat.
    storageFolder_ = boundary.openDirectoryChain(storageDirectory_, namespaceRoot_, true);
    // A run that crashed left its database, rows and texts and all. Files of this run belong to live indexes.
    try {
        // A failing listing or removal ends the sweep but not the open.
        for (const auto& file : boundary.listDirectory(storageDirectory_, namespaceRoot_, std::nullopt)) {
            (void)boundary.removeLeftoverOfEarlierRun(file, namespaceRoot_);
        }
    } catch (const PrivateFileBoundaryError&) {
        // Left for the next mount; nothing of it is read.
    }
}

void HistoryArchiveIndex::openDatabase(const PrivateFileBoundary& boundary) {
    std::lock_guard guard(lock_);
    // Created here, exclusively and with mode 0600 from the start; SQLite opens only that file, never following a link.
    for (int attempt = 0; attempt < 4 && databaseFile_.empty(); ++attempt) {
        const Path file = storageDirectory_ / indexDatabaseName();
        try {
            (void)boundary.createFileForWriting(file, namespaceRoot_);
            databaseFile_ = file;
        } catch (const PrivateFileBoundaryError& error) {
            if (!error.isIoFailure(EEXIST)) {
                throw Failure::unavailable(std::string("the database file cannot be made: ") + error.what());
            }
        }
    }
    if (databaseFile_.empty()) {
        throw Failure::unavailable("no free name for the database file");
    }
    // FULLMUTEX serialises SQLite's use of the connection across threads, PRIVATECACHE keeps its
    // pages out of any shared cache, and NOFOLLOW makes the open fail if the path is a symbolic
    // link.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOFOLLOW;
    sqlite3* database = nullptr;
    const int result = sqlite3_open_v2(databaseFile_.c_str(), &database, flags, nullptr);
    if (result != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed and
        // the file just created is removed.
        sqlite3_close(database);
        removeDatabaseFile();
        throw Failure::unavailable("open failed: " + std::string(sqlite3_errstr(result)));
    }
    database_ = database;
    try {
        for (const char* statement : kSetupStatements) {
            execute(statement);
        }
    } catch (...) {
        // close also removes the file, so a failed setup leaves no database behind.
        close();
        throw;
    }
}

void HistoryArchiveIndex::close() {
    std::lock_guard guard(lock_);
    // Finalised first, so the cached statement does not keep the connection alive after
    // sqlite3_close_v2.
    upsertStatement_.reset();
    if (database_ != nullptr) {
        sqlite3_close_v2(database_);
        database_ = nullptr;
    }
    // Runs even when the database never opened, so a file created before a failed open is still
    // removed.
    removeDatabaseFile();
}

void HistoryArchiveIndex::removeDatabaseFile() {
    if (databaseFile_.empty()) {
        return;
    }
    // Emptied before the name goes: its blocks hold the texts of every row the index had. What fails here is left
    // for the next mount, which removes it as a leftover.
    const std::string name = databaseFile_.filename().string();
    // The name is resolved inside the folder opened at mount, whatever the path now leads to.
    const FileDescriptor file(
        ::openat(storageFolder_.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file) {
        (void)::ftruncate(file.get(), 0);
        (void)::fsync(file.get());
    }
    if (::unlinkat(storageFolder_.get(), name.c_str(), 0) == 0) {
        (void)::fsync(storageFolder_.get());
    }
    // Cleared even when removal failed, so a later close does nothing more.
    databaseFile_.clear();
}

sqlite3* HistoryArchiveIndex::database() const {
    // Every database use passes through here, so a closed index throws `unavailable` instead of
    // using a null handle.
    if (database_ == nullptr) {
        throw Failure::unavailable("the database is closed");
    }
    return database_;
}

void HistoryArchiveIndex::execute(const char* sql) {
    std::lock_guard guard(lock_);
    const int result = sqlite3_exec(database(), sql, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        throw Failure::unavailable(std::string(sql) + ": " + sqlite3_errstr(result));
    }
}

void HistoryArchiveIndex::holdTransaction() {
    std::lock_guard guard(lock_);
    // Holds only count; the first write under a hold opens the transaction through
    // joinTransaction.
    ++transactionHolds_;
}

void HistoryArchiveIndex::joinTransaction() {
    // Also after SQLite ended the transaction itself on a failed statement: the writes that follow group again.
    if (transactionHolds_ > 0 && sqlite3_get_autocommit(database()) != 0) {
        execute("BEGIN");
    }
}

void HistoryArchiveIndex::releaseTransaction() {
    std::lock_guard guard(lock_);
    // An unbalanced release with no holds is ignored; only the release of the last hold goes on to
    // commit.
    if (transactionHolds_ == 0 || --transactionHolds_ > 0) {
        return;
    }
    // Nothing to commit if the index has closed or no transaction was ever begun.
    if (database_ == nullptr || sqlite3_get_autocommit(database_) != 0) {
        return;
    }
    const int result = sqlite3_exec(database_, "COMMIT", nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        // Without a journal a failed commit leaves pages of the transaction unwritten: rows the index cannot vouch
        // for. Closed, it answers `unavailable` until the next mount rebuilds it.
        close();
        throw Failure::unavailable(std::string("COMMIT: ") + sqlite3_errstr(result));
    }
}

HistoryArchiveIndex::WriteBatch::WriteBatch(HistoryArchiveIndex& index) : index_(&index) {
    index_->holdTransaction();
}

HistoryArchiveIndex::WriteBatch::~WriteBatch() {
    // A committed batch has already released its hold.
    if (index_ == nullptr) {
        return;
    }
    try {
        index_->releaseTransaction();
    } catch (const HistoryArchiveIndexFailure&) {
        // The index closed itself; its next use reports `unavailable`.
    }
}

void HistoryArchiveIndex::WriteBatch::commit() {
    // exchange makes commit happen once, so the destructor releases nothing afterwards; unlike the
    // destructor, commit lets a failed COMMIT throw to the caller.
    HistoryArchiveIndex* index = std::exchange(index_, nullptr);
    if (index != nullptr) {
        index->releaseTransaction();
    }
}

void HistoryArchiveIndex::checkCapacity(bool bulkWrite) {
    std::lock_guard guard(lock_);
    const bool bulk = bulkLoading_ && bulkWrite;
    // During bulk loading a write draws on a budget measured earlier instead of querying the
    // volumes. Example: a budget worth ten charges covers ten writes before the next measurement.
    if (bulk && bulkWriteBudget_ >= kBulkWriteCharge) {
        bulkWriteBudget_ -= kBulkWriteCharge;
        return;
    }
    // A missing provider or an unanswered query counts as no space, so writes fail rather than go
    // on unmeasured.
    const auto rootFree = availableCapacity_ ? availableCapacity_(namespaceRoot_) : std::nullopt;
    if (!rootFree || *rootFree <= kCapacityFloor) {
        throw Failure::unavailable("too little free space on the history volume");
    }
    // The folder the database file really grows in, should it lie on a volume of its own.
    const auto storageFree = availableCapacity_(storageDirectory_);
    if (!storageFree || *storageFree <= kCapacityFloor) {
        throw Failure::unavailable("too little free space on the index's volume");
    }
    if (bulk) {
        // The budget is the smaller free space, capped by kBulkBudgetCeiling, less the floor and
        // one byte, so spending it cannot take either volume down to the floor. Both values exceed
        // the floor here, so the budget is never negative.
        bulkWriteBudget_ = std::min({*rootFree, *storageFree, kBulkBudgetCeiling}) - (kCapacityFloor + 1);
    }
}

void HistoryArchiveIndex::upsert(const HistoryEntryMetadata& metadata, std::int64_t diskBytes,
                                 std::optional<std::int64_t> audioBytes, std::optional<HistorySearchText> search) {
    // Checked before anything is written, since NaN or infinite values would break the ordering
    // and the expiry arithmetic.
    if (!std::isfinite(metadata.createdAt.secondsSinceReferenceDate) || !std::isfinite(metadata.durationSeconds) ||
        metadata.durationSeconds < 0.0 || metadata.audioFileSizeBytes < 0 || diskBytes < 0) {
        throw Failure::corruptMetadata("metadata out of range");
    }
    std::lock_guard guard(lock_);
    // Capacity is checked before the transaction is joined, so a write refused for space opens no
    // transaction.
    checkCapacity(true);
    joinBulkTransaction();
    // Prepared once per open database and reused; close releases it.
    if (!upsertStatement_) {
        // A row written without its texts keeps the ones it had: an update from metadata alone (say, audio removed
        // by retention) does not make the entry unsearchable.
        upsertStatement_ = std::make_unique<HistorySqliteStatement>(
            database(),
            std::string("INSERT INTO records (") + kColumns +
                ", search_transcript, search_original) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE "
                "SET created_at=excluded.created_at, item=excluded.item, disk_bytes=excluded.disk_bytes, "
                "protected_record=excluded.protected_record, has_audio=excluded.has_audio, "
                "audio_bytes=excluded.audio_bytes, "
                "search_original=CASE WHEN excluded.search_transcript IS NULL THEN search_original "
                "ELSE excluded.search_original END, "
                "search_transcript=COALESCE(excluded.search_transcript, search_transcript)");
    }
    HistorySqliteStatement& statement = *upsertStatement_;
    statement.reset();
    auto item = metadata.encoded();
    if (!item) {
        throw item.error();
    }
    // The same bound as in decodeItem, so every stored item can be read back.
    if (item->size() > HistoryEntryMetadata::kMaximumEncodedBytes) {
        throw Failure::corruptMetadata("item above 4096 bytes");
    }
    statement.bindText(1, metadata.id.upperString());
    statement.bindDouble(2, metadata.createdAt.secondsSinceReferenceDate);
    statement.bindBlob(3, std::span(reinterpret_cast<const std::uint8_t*>(item->data()), item->size()));
    statement.bindInt64(4, diskBytes);
    // Protection and audio presence are stored as columns, so the byte and expiry filters need not
    // decode items.
    statement.bindInt64(5, isProtected(metadata) ? 1 : 0);
    statement.bindInt64(6, hasAudio(metadata) ? 1 : 0);
    // An explicit audio size wins over the one in the metadata; negative sizes become 0.
    statement.bindInt64(7, std::max<std::int64_t>(audioBytes.value_or(metadata.audioFileSizeBytes), 0));
    // Without search text both texts bind NULL, which the conflict clause reads as keeping the
    // stored texts. With search text both are replaced, and a missing original clears the stored
    // one.
    statement.bindOptionalText(8, search ? std::optional(search->transcript) : std::nullopt);
    statement.bindOptionalText(9, search ? search->original : std::nullopt);
    if (statement.step() != HistorySqliteStatement::Step::done) {
        throw Failure::unavailable("the insert returned a row");
    }
}

void HistoryArchiveIndex::insertPlaceholder(const platform::Uuid& id, std::int64_t diskBytes) {
    std::lock_guard guard(lock_);
    checkCapacity(true);
    joinBulkTransaction();
    // A placeholder has time 0, no item, the protected flag set and no audio. REPLACE discards any
    // earlier row of the id, its texts included.
    HistorySqliteStatement statement(database(), std::string("INSERT OR REPLACE INTO records (") + kColumns +
                                                     ") VALUES (?, 0, NULL, ?, 1, 0, 0)");
    statement.bindText(1, id.upperString());
    statement.bindInt64(2, std::max<std::int64_t>(diskBytes, 0));
    if (statement.step() != HistorySqliteStatement::Step::done) {
        throw Failure::unavailable("the insert returned a row");
    }
}

bool HistoryArchiveIndex::contains(const platform::Uuid& id) {
    std::lock_guard guard(lock_);
    HistorySqliteStatement statement(database(), "SELECT 1 FROM records WHERE id=? LIMIT 1");
    statement.bindText(1, id.upperString());
    return statement.step() == HistorySqliteStatement::Step::row;
}

HistoryStorageSummary HistoryArchiveIndex::summary() {
    std::lock_guard guard(lock_);
    // COUNT(item) skips placeholders, so they add their disk bytes to the total but nothing to the
    // entry count.
    HistorySqliteStatement statement(database(), "SELECT COUNT(item), COALESCE(SUM(disk_bytes), 0) FROM records");
    if (statement.step() != HistorySqliteStatement::Step::row) {
        throw Failure::unavailable("the summary returned no row");
    }
    return {statement.columnInt64(0), statement.columnInt64(1)};
}

std::vector<HistoryEntryMetadata> HistoryArchiveIndex::readItems(HistorySqliteStatement& statement) {
    std::vector<HistoryEntryMetadata> items;
    while (statement.step() == HistorySqliteStatement::Step::row) {
        items.push_back(decodeItem(statement.columnBlob(0)));
    }
    return items;
}

std::optional<HistoryEntryMetadata> HistoryArchiveIndex::metadata(const platform::Uuid& id) {
    std::lock_guard guard(lock_);
    // Placeholders have no item, so they are never returned as metadata.
    HistorySqliteStatement statement(database(), "SELECT item FROM records WHERE item IS NOT NULL AND id=? LIMIT 1");
    statement.bindText(1, id.upperString());
    auto items = readItems(statement);
    if (items.empty()) {
        return std::nullopt;
    }
    return std::move(items.front());
}

std::optional<std::int64_t> HistoryArchiveIndex::diskBytes(const platform::Uuid& id) {
    std::lock_guard guard(lock_);
    // Unlike metadata, this also answers for placeholders.
    HistorySqliteStatement statement(database(), "SELECT disk_bytes FROM records WHERE id=? LIMIT 1");
    statement.bindText(1, id.upperString());
    if (statement.step() != HistorySqliteStatement::Step::row) {
        return std::nullopt;
    }
    return statement.columnInt64(0);
}

std::vector<HistoryEntryMetadata> HistoryArchiveIndex::page(std::int64_t offset, std::int64_t limit) {
    std::lock_guard guard(lock_);
    HistorySqliteStatement statement(database(),
                                     std::string("SELECT item FROM records WHERE item IS NOT NULL ORDER BY ") + kOrder +
                                         " LIMIT ? OFFSET ?");
    // A negative limit reads nothing and a large one stops at kMaximumPageRows; a negative offset
    // starts at the first row.
    statement.bindInt64(1, std::clamp<std::int64_t>(limit, 0, kMaximumPageRows));
    statement.bindInt64(2, std::max<std::int64_t>(offset, 0));
    return readItems(statement);
}

std::vector<HistoryEntryMetadata> HistoryArchiveIndex::keysetPage(const std::optional<HistoryEntryMetadata>& after) {
    std::lock_guard guard(lock_);
    std::string sql = "SELECT item FROM records WHERE item IS NOT NULL";
    if (after) {
        // Continues after the previous page's last entry: strictly older, or equally old with a
        // larger id, mirroring the ORDER BY so that entry is not returned again.
        sql += " AND (created_at < ? OR (created_at = ? AND id > ?))";
    }
    sql += " ORDER BY created_at DESC, id ASC LIMIT 128";
    HistorySqliteStatement statement(database(), sql);
    if (after) {
        statement.bindDouble(1, after->createdAt.secondsSinceReferenceDate);
        statement.bindDouble(2, after->createdAt.secondsSinceReferenceDate);
        statement.bindText(3, after->id.upperString());
    }
    return readItems(statement);
}

std::vector<HistoryArchiveIndex::SearchCandidate>
HistoryArchiveIndex::searchCandidates(std::string_view foldedQuery, const std::optional<HistoryEntryMetadata>& after) {
    std::lock_guard guard(lock_);
    // Rows without texts stay candidates: only their entry file can tell.
    std::string sql = "SELECT item, search_transcript IS NULL, instr(search_transcript, ?1) > 0 FROM records WHERE "
                      "item IS NOT NULL AND (search_transcript IS NULL OR instr(search_transcript, ?1) > 0 OR "
                      "instr(search_original, ?1) > 0)";
    if (after) {
        sql += " AND (created_at < ?2 OR (created_at = ?2 AND id > ?3))";
    }
    sql += std::string(" ORDER BY ") + kOrder + " LIMIT 128";
    HistorySqliteStatement statement(database(), sql);
    statement.bindText(1, foldedQuery);
    if (after) {
        statement.bindDouble(2, after->createdAt.secondsSinceReferenceDate);
        statement.bindText(3, after->id.upperString());
    }
    std::vector<SearchCandidate> candidates;
    while (statement.step() == HistorySqliteStatement::Step::row) {
        SearchCandidate candidate{decodeItem(statement.columnBlob(0)), std::nullopt};
        // transcriptMatches stays empty for rows without texts, so the caller must read the entry
        // file. Otherwise it is true or false, and false means only the original matched.
        if (statement.columnInt64(1) == 0) {
            candidate.transcriptMatches = statement.columnInt64(2) != 0;
        }
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

void HistoryArchiveIndex::rememberSearchText(const platform::Uuid& id, const HistorySearchText& search) {
    std::lock_guard guard(lock_);
    // Not charged to a bulk budget, and it joins only a transaction some hold keeps open, not the
    // bulk one.
    checkCapacity(false);
    joinTransaction();
    HistorySqliteStatement statement(database(),
                                     "UPDATE records SET search_transcript=?, search_original=? WHERE id=? AND item IS "
                                     "NOT NULL");
    statement.bindText(1, search.transcript);
    statement.bindOptionalText(2, search.original);
    statement.bindText(3, id.upperString());
    if (statement.step() != HistorySqliteStatement::Step::done) {
        throw Failure::unavailable("the update returned a row");
    }
}

std::int64_t HistoryArchiveIndex::unprotectedBytes(const std::set<platform::Uuid>& protectedIDs) {
    std::lock_guard guard(lock_);
    // Placeholders are included whatever their flag, since their files still take space.
    HistorySqliteStatement statement(database(), "SELECT COALESCE(SUM(disk_bytes), 0) FROM records WHERE " +
                                                     protectedFilter(protectedIDs, true));
    bindProtectedIDs(statement, protectedIDs, 1);
    if (statement.step() != HistorySqliteStatement::Step::row) {
        throw Failure::unavailable("the byte sum returned no row");
    }
    return statement.columnInt64(0);
}

std::optional<ReferenceDate> HistoryArchiveIndex::nextExpiry(const HistoryStoragePolicyV2& policy,
                                                             const std::set<platform::Uuid>& protectedIDs) {
    std::vector<std::string> terms;
    std::vector<double> ages;
    // Only policies that give an age limit add a column; with neither there is no expiry.
    if (const auto age = ageLimitSeconds(policy.retention)) {
        terms.emplace_back("MIN(created_at + ?)");
        ages.push_back(*age);
    }
    if (const auto age = ageLimitSeconds(policy.audio)) {
        // The CASE yields NULL for rows without audio, and MIN ignores NULLs.
        terms.emplace_back("MIN(CASE WHEN has_audio=1 THEN created_at + ? END)");
        ages.push_back(*age);
    }
    if (terms.empty()) {
        return std::nullopt;
    }
    std::string sql = "SELECT " + terms.front();
    for (std::size_t i = 1; i < terms.size(); ++i) {
        sql += ", " + terms[i];
    }
    // The age parameters come first in the SQL, so the protected ids are bound after them.
    sql += " FROM records WHERE " + protectedFilter(protectedIDs, false);

    std::lock_guard guard(lock_);
    HistorySqliteStatement statement(database(), sql);
    for (std::size_t i = 0; i < ages.size(); ++i) {
        statement.bindDouble(static_cast<int>(i + 1), ages[i]);
    }
    bindProtectedIDs(statement, protectedIDs, static_cast<int>(ages.size() + 1));
    if (statement.step() != HistorySqliteStatement::Step::row) {
        throw Failure::unavailable("the expiry query returned no row");
    }
    std::optional<double> earliest;
    // NULL columns (no qualifying row) are skipped. Example: a retention expiry of 1000 and an
    // audio expiry of 700 give 700.
    for (std::size_t column = 0; column < terms.size(); ++column) {
        if (!statement.columnIsNull(static_cast<int>(column))) {
            const double value = statement.columnDouble(static_cast<int>(column));
            earliest = earliest ? std::min(*earliest, value) : value;
        }
    }
    if (!earliest) {
        return std::nullopt;
    }
    return ReferenceDate{*earliest};
}

std::optional<std::int64_t> HistoryArchiveIndex::walkByteLimit(const HistoryStoragePolicyV2& policy,
                                                               HistoryStorageLimit legacyLimit) {
    std::optional<std::int64_t> limit = policy.archiveByteLimit;
    if (const auto budget = byteBudget(legacyLimit)) {
        // With both limits set, the smaller wins.
        limit = limit ? std::min(*limit, *budget) : *budget;
    }
    return limit;
}

HistoryStorageLimit HistoryArchiveIndex::effectiveLegacyLimit(const HistoryStoragePolicyV2& policy,
                                                              HistoryStorageLimit storeLimit) {
    return policy.legacyStorageLimit.value_or(storeLimit);
}

std::unique_ptr<HistoryArchiveIndex::ActionCursor>
HistoryArchiveIndex::actionCursor(const HistoryStoragePolicyV2& policy, HistoryStorageLimit legacyLimit,
                                  const std::set<platform::Uuid>& protectedIDs, ReferenceDate now) {
    // The cursor holds a shared pointer to the index, so the index outlives every cursor.
    return std::unique_ptr<ActionCursor>(new ActionCursor(shared_from_this(), policy, legacyLimit, protectedIDs, now));
}

HistoryArchiveIndex::Impact HistoryArchiveIndex::retentionImpact(const HistoryStoragePolicyV2& policy,
                                                                 HistoryStorageLimit legacyLimit,
                                                                 const std::set<platform::Uuid>& protectedIDs,
                                                                 ReferenceDate now) {
    // This combination returns an empty impact without walking the index.
    if (policy.enabled && policy.retention == HistoryRetentionPolicy::forever &&
        policy.audio == HistoryAudioPolicy::legacy && !policy.archiveByteLimit &&
        legacyLimit == HistoryStorageLimit::unlimited) {
        return {};
    }
    Impact impact;
    const auto cursor = actionCursor(policy, legacyLimit, protectedIDs, now);
    while (const auto action = cursor->next()) {
        ++(action->deleteText ? impact.wholeEntryDeletions : impact.audioOnlyDeletions);
        // Overflow throws instead of wrapping into a wrong total.
        if (__builtin_add_overflow(impact.bytes, action->bytes, &impact.bytes)) {
            throw Failure::corruptMetadata("the freed bytes overflow");
        }
    }
    return impact;
}

void HistoryArchiveIndex::joinBulkTransaction() {
    // Bulk loading adds one hold only once, so all bulk writes share one transaction until
    // finishBulkLoading releases it.
    if (bulkLoading_ && !bulkHoldsTransaction_) {
        ++transactionHolds_;
        bulkHoldsTransaction_ = true;
    }
    joinTransaction();
}

void HistoryArchiveIndex::finishBulkLoading() {
    std::lock_guard guard(lock_);
    bulkLoading_ = false;
    bulkWriteBudget_ = 0;
    // exchange releases the bulk hold once, even if this is called again.
    if (std::exchange(bulkHoldsTransaction_, false)) {
        releaseTransaction();
    }
}

void HistoryArchiveIndex::deleteRecord(const platform::Uuid& id) {
    std::lock_guard guard(lock_);
    // Deletes free space, so they skip the capacity check.
    joinTransaction();
    HistorySqliteStatement statement(database(), "DELETE FROM records WHERE id=?");
    statement.bindText(1, id.upperString());
    if (statement.step() != HistorySqliteStatement::Step::done) {
        throw Failure::unavailable("the delete returned a row");
    }
}

void HistoryArchiveIndex::deleteAllRecords() {
    std::lock_guard guard(lock_);
    joinTransaction();
    execute("DELETE FROM records");
}

HistoryArchiveIndex::ActionCursor::ActionCursor(std::shared_ptr<HistoryArchiveIndex> owner,
                                                const HistoryStoragePolicyV2& policy, HistoryStorageLimit legacyLimit,
                                                std::set<platform::Uuid> protectedIDs, ReferenceDate now)
    : owner_(std::move(owner)), policy_(policy), protectedIDs_(std::move(protectedIDs)), now_(now),
      byteLimit_(walkByteLimit(policy, legacyLimit)) {
    std::lock_guard guard(owner_->lock_);
    statement_ = std::make_unique<HistorySqliteStatement>(
        owner_->database(),
        std::string("SELECT item, disk_bytes, audio_bytes, id FROM records INDEXED BY records_order ORDER BY ") +
            kOrder);
}

HistoryArchiveIndex::ActionCursor::~ActionCursor() {
    // The statement is finalised under the owner's lock, like every other use of the connection.
    std::lock_guard guard(owner_->lock_);
    statement_.reset();
}

std::optional<HistoryArchiveIndex::Action> HistoryArchiveIndex::ActionCursor::next() {
    std::lock_guard guard(owner_->lock_);
    // Rows that need no action are stepped past. The first row that needs one is returned, or
    // nothing once the rows run out.
    while (!exhausted_) {
        if (auto action = step()) {
            return action;
        }
    }
    return std::nullopt;
}

std::optional<HistoryArchiveIndex::Action> HistoryArchiveIndex::ActionCursor::step() {
    // A cursor can outlive a close of its index, so the handle is checked on every row.
    if (owner_->database_ == nullptr) {
        throw Failure::unavailable("the database is closed");
    }
    if (statement_->step() == HistorySqliteStatement::Step::done) {
        exhausted_ = true;
        return std::nullopt;
    }
    HistoryEntryMetadata metadata;
    if (statement_->columnIsNull(0)) {
        // A placeholder: an unreadable entry file, protected and dated where no age limit reaches.
        const auto id = platform::Uuid::parse(statement_->columnText(3));
        if (!id) {
            throw Failure::corruptMetadata("a placeholder row without a valid id");
        }
        metadata.id = *id;
        // With audioRetained false and an unfinished recovery, decide treats the placeholder as
        // protected, unless the policy is disabled.
        metadata.createdAt = ReferenceDate{kDistantFuture};
        metadata.audioRetained = false;
        metadata.isUnfinishedRecovery = true;
    } else {
        metadata = decodeItem(statement_->columnBlob(0));
    }
    return decide(metadata, statement_->columnInt64(1), statement_->columnInt64(2));
}

std::optional<HistoryArchiveIndex::Action>
HistoryArchiveIndex::ActionCursor::decide(const HistoryEntryMetadata& metadata, std::int64_t diskBytes,
                                          std::int64_t audioBytes) {
    const auto wholeEntry = [&] { return Action{metadata, true, diskBytes}; };
    // A disabled policy deletes every entry whole, protected ones and placeholders included.
    if (!policy_.enabled) {
        return wholeEntry();
    }
    if (isProtected(metadata) || protectedIDs_.contains(metadata.id)) {
        return std::nullopt;
    }
    // The rank counts only unprotected entries, newest first, so with latest50 the 51st of them is
    // the first deleted.
    ++eligibleRank_;
    const double created = metadata.createdAt.secondsSinceReferenceDate;
    const auto olderThan = [&](std::optional<double> age) {
        // True only when the entry is strictly older than now minus the age; with no age, never.
        return age && created < now_.secondsSinceReferenceDate - *age;
    };
    if (policy_.retention == HistoryRetentionPolicy::latest50 ? eligibleRank_ > 50
                                                              : olderThan(ageLimitSeconds(policy_.retention))) {
        return wholeEntry();
    }

    const bool audioPresent = hasAudio(metadata);
    bool deleteAudio = false;
    if (audioPresent) {
        switch (policy_.audio) {
        case HistoryAudioPolicy::legacy:
            break;
        case HistoryAudioPolicy::none:
            deleteAudio = true;
            break;
        case HistoryAudioPolicy::latest10:
            // audioRank_ counts earlier entries that kept their record and have audio; ranks 0 to
            // 9 keep audio, and the eleventh such entry loses it.
            deleteAudio = audioRank_ > 9;
            break;
        default:
            deleteAudio = olderThan(ageLimitSeconds(policy_.audio));
            break;
        }
    }
    const std::int64_t freedAudio = deleteAudio ? audioBytes : 0;

    if (byteLimit_) {
        // Once the quota is exhausted, every remaining older entry is deleted whole.
        if (quotaExhausted_) {
            return wholeEntry();
        }
        // An entry whose audio goes needs only what remains. Example: 900 bytes on disk with 300
        // of audio freed needs 600.
        const std::int64_t need = std::max<std::int64_t>(0, diskBytes - freedAudio);
        if (*byteLimit_ - retainedBytes_ < need) {
            // Once one entry does not fit, every older one goes too, even a smaller one that would.
            quotaExhausted_ = true;
            return wholeEntry();
        }
        // Only entries that stay are added to retainedBytes_.
        retainedBytes_ += need;
    }
    if (audioPresent) {
        // Counted even when its audio is deleted.
        ++audioRank_;
    }
    if (deleteAudio) {
        // An audio-only deletion frees just the audio bytes and keeps the text.
        return Action{metadata, false, audioBytes};
    }
    // The entry stays whole, with nothing to delete.
    return std::nullopt;
}

} // namespace orvane
