#pragma once

#include "orvane/diagnostics/evidence/AppLifecycleRecord.h"
#include "orvane/diagnostics/evidence/AppProcessIdentity.h"
#include "orvane/diagnostics/evidence/DiagnosticFileFolder.h"
#include "orvane/diagnostics/evidence/LaunchLifecycle.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

// The lifecycle record of the running launch and the records of recent launches, one small JSON file per launch in
// the private "diagnostics/lifecycle-v1" folder, named by the lower-case launch identifier. The launch state machine
// opens the record, the shell's exit paths record why the application asked to end and the termination clean-up marks
// the end; the technical report reads the recent records. Every write keeps the running launch's file and the 31
// newest readable files of other launches, and removes the rest, unreadable ones included. File failures are silent:
// the record in memory stays current and is still reported. Main thread only; nothing is cached between calls.
class AppLifecycleDiagnostics final : public LaunchLifecycle {
public:
    using MetadataProvider = std::function<AppProcessIdentity()>;

    static constexpr std::size_t kMaximumRecordBytes = 2048;
    static constexpr std::size_t kRetainedRecords = 32;

    // `launchID` is this process's launch identifier, drawn once at random by the caller; `metadata` takes the
    // running bundle's identity when the launch starts. Creation touches no file.
    AppLifecycleDiagnostics(DiagnosticFileFolder folder, platform::Uuid launchID, MetadataProvider metadata);

    const platform::Uuid& launchID() const { return launchID_; }
    const std::optional<AppLifecycleRecord>& record() const { return record_; }

    // Creates the record once, with the given identity or else the running bundle's, and writes it.
    void recordLaunchStarted(concurrency::WallInstant startedAt, std::optional<AppProcessIdentity> metadata);
    // LaunchLifecycle
    void recordLaunchStart(concurrency::WallInstant time) override { recordLaunchStarted(time, std::nullopt); }
    // Replaces the reason while the launch has a record and no end yet, and writes it.
    void recordRequestedReason(LaunchEndReason reason) override;
    // Records the end once (never before the start), and writes it; the first end is final.
    void markEnded(concurrency::WallInstant time) override;

    // At most 32 records, oldest first: the newest stored launches other than this one, then this launch's record as
    // held in memory; `isCurrent` set on each.
    std::vector<AppLifecycleRecord> recentRecords() const;

private:
    using StoredRecord = std::pair<std::filesystem::path, AppLifecycleRecord>;

    void persistCurrentRecord();
    // The readable record files among `listing` (or the folder's entries), newest first.
    std::vector<StoredRecord> loadStoredRecords(const std::optional<std::vector<std::filesystem::path>>& listing) const;
    std::optional<StoredRecord> readRecordFile(const std::filesystem::path& file) const;
    std::filesystem::path currentFileName() const;

    DiagnosticFileFolder folder_;
    platform::Uuid launchID_;
    MetadataProvider metadata_;
    std::optional<AppLifecycleRecord> record_;
};

} // namespace orvane
