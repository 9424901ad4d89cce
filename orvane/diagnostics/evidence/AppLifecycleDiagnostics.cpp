/*
 * Keeps the running launch's record in memory and copies it to disk after every change. Each
 * change calls persistCurrentRecord, which encodes the record and writes its file atomically. It
 * then lists the folder once and reuses that listing to load the readable records newest first.
 * Finally it removes every record-named file outside the kept set. recentRecords reads the folder
 * again, puts the in-memory record in place of this launch's stored copy and sorts the result
 * oldest first. recordLaunchStarted must run first; until it does, the reason and the end are
 * ignored.
 */
#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>

namespace orvane {
namespace {

constexpr std::string_view kRecordExtension = ".json";

// The launch identifier a record file is named by: "<uuid>.json", the identifier in either case.
std::optional<platform::Uuid> recordFileIdentifier(const std::filesystem::path& file) {
    // Only files ending in .json whose stem parses as an identifier count as records; any other
    // file is never read or removed.
    if (file.extension() != kRecordExtension) {
        return std::nullopt;
    }
    return platform::Uuid::parse(file.stem().string());
}

} // namespace

AppLifecycleDiagnostics::AppLifecycleDiagnostics(DiagnosticFileFolder folder, platform::Uuid launchID,
                                                 MetadataProvider metadata)
    : folder_(std::move(folder)), launchID_(launchID), metadata_(std::move(metadata)) {}

void AppLifecycleDiagnostics::recordLaunchStarted(concurrency::WallInstant startedAt,
                                                  std::optional<AppProcessIdentity> metadata) {
    // The first start wins; a second call changes nothing and does not call the metadata provider.
    if (record_) {
        return;
    }
    const AppProcessIdentity identity = metadata ? std::move(*metadata) : metadata_();
    AppLifecycleRecord record;
    record.launchID = launchID_;
    record.startedAt = startedAt;
    record.processID = identity.processIdentifier;
    record.appVersion = identity.appVersion;
    record.appBuild = identity.appBuild;
    record.installationLocation = identity.installationLocation;
    record_ = std::move(record);
    persistCurrentRecord();
}

void AppLifecycleDiagnostics::recordRequestedReason(LaunchEndReason reason) {
    if (!record_ || record_->endedAt) {
        return;
    }
    record_->requestedReason = reason;
    persistCurrentRecord();
}

void AppLifecycleDiagnostics::markEnded(concurrency::WallInstant time) {
    if (!record_ || record_->endedAt) {
        return;
    }
    // Clamps the end to the start, so a wall clock that stepped back cannot store an end before
    // the start, which readRecordFile would reject; a start of 10:00:05 and an end of 10:00:02
    // store 10:00:05.
    record_->endedAt = std::max(record_->startedAt, time);
    persistCurrentRecord();
}

std::vector<AppLifecycleRecord> AppLifecycleDiagnostics::recentRecords() const {
    std::vector<AppLifecycleRecord> records;
    // This launch's stored copy is skipped because the in-memory record, appended below, replaces
    // it.
    for (auto& [file, record] : loadStoredRecords(std::nullopt)) {
        if (record.launchID != launchID_) {
            records.push_back(std::move(record));
        }
    }
    // Leaves room for the current record: 31 others plus it, or 32 others before the launch has
    // started; records arrive newest first, so resize drops the oldest.
    const std::size_t others = record_ ? kRetainedRecords - 1 : kRetainedRecords;
    if (records.size() > others) {
        records.resize(others);
    }
    if (record_) {
        records.push_back(*record_);
    }
    // Set on the returned copies only; record_ itself never carries isCurrent, so it is never
    // written to a file.
    for (auto& record : records) {
        record.isCurrent = record.launchID == launchID_;
    }
    std::stable_sort(records.begin(), records.end(), lifecycleRecordIsOlder);
    return records;
}

void AppLifecycleDiagnostics::persistCurrentRecord() {
    if (!record_ || !folder_.ensureExists()) {
        return;
    }
    const auto encoded = JsonWriter().write(lifecycleRecordJson(*record_));
    // An encoding over the read limit could never be loaded again, so it is not written at all.
    if (!encoded || encoded->size() > kMaximumRecordBytes) {
        return;
    }
    const auto currentName = currentFileName();
    // A failed write stops here, before any older file is removed.
    if (!folder_.writeAtomically(currentName.string(), *encoded)) {
        return;
    }
    // The folder is listed after the write, so the current file is among the entries; the same
    // listing feeds both the load and the removal.
    const auto listing = folder_.entries();
    if (!listing) {
        return;
    }
    std::set<std::filesystem::path> keep = {currentName};
    std::size_t keptOthers = 0;
    for (const auto& [file, record] : loadStoredRecords(listing)) {
        if (record.launchID == launchID_) {
            continue;
        }
        // Post-increment: the check sees 0 to 30 and inserts, and the 32nd other record breaks out
        // of the loop, so 31 others are kept.
        if (keptOthers++ == kRetainedRecords - 1) {
            break;
        }
        keep.insert(file.filename());
    }
    for (const auto& entry : *listing) {
        // Unreadable, oversized or mismatched record files never reach keep, so they are removed
        // too.
        if (recordFileIdentifier(entry) && !keep.contains(entry.filename())) {
            folder_.remove(entry);
        }
    }
}

std::vector<AppLifecycleDiagnostics::StoredRecord>
AppLifecycleDiagnostics::loadStoredRecords(const std::optional<std::vector<std::filesystem::path>>& listing) const {
    // A failed listing is read as no entries.
    const auto entries = listing ? listing : folder_.entries();
    std::vector<StoredRecord> stored;
    for (const auto& entry : entries.value_or(std::vector<std::filesystem::path>{})) {
        if (auto pair = readRecordFile(entry)) {
            stored.push_back(std::move(*pair));
        }
    }
    std::stable_sort(stored.begin(), stored.end(), [](const StoredRecord& a, const StoredRecord& b) {
        return lifecycleRecordIsNewer(a.second, b.second);
    });
    return stored;
}

std::optional<AppLifecycleDiagnostics::StoredRecord>
AppLifecycleDiagnostics::readRecordFile(const std::filesystem::path& file) const {
    const auto expected = recordFileIdentifier(file);
    if (!expected) {
        return std::nullopt;
    }
    const auto bytes = folder_.read(file, kMaximumRecordBytes);
    if (!bytes) {
        return std::nullopt;
    }
    const auto parsed = parseOutsideJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed) {
        return std::nullopt;
    }
    auto record = lifecycleRecordFromJson(*parsed);
    // A file whose content names another launch, or whose end comes before its start, counts as
    // unreadable and is removed by the next write.
    if (!record || record->launchID != *expected || (record->endedAt && *record->endedAt < record->startedAt)) {
        return std::nullopt;
    }
    return StoredRecord{file, std::move(*record)};
}

std::filesystem::path AppLifecycleDiagnostics::currentFileName() const {
    // Lower case, matching the launchID stored in the JSON.
    return launchID_.lowerString() + std::string(kRecordExtension);
}

} // namespace orvane
