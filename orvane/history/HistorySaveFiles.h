#pragma once

#include "orvane/records/DictationHistoryEntry.h"
#include "platform/Log.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace orvane {
class HistoryArchiveIndex;
class HistoryCaptureSpool;
class LegacyHistoryMigration;
class PrivateFileBoundary;

// What the file step of one save found.
struct HistorySaveIOOutcome {
    enum class Kind { committed, lowDisk, archiveBudget, failed, capacityUnavailable };
    Kind kind = Kind::failed;
    DictationHistoryEntry entry;                // committed
    std::int64_t metadataBytes = 0;             // committed: length of the entry file
    std::optional<std::int64_t> availableBytes; // lowDisk; failed (measured after the failure)
    std::int64_t maximumBytes = 0;              // archiveBudget
    bool reconcile = false;                     // failed: disk and index may now disagree
};

// The file side of a history save, on the store's input/output queue: checks the budget and the free space, writes
// the audio and then the entry file atomically, and treats an identical entry already on disk as committed (a replay
// after a crash) without ever overwriting a different one.
class HistorySaveFiles {
public:
    using Path = std::filesystem::path;
    using CapacityProvider = std::function<std::optional<std::int64_t>(const Path&)>;

    static constexpr std::size_t kEntryFileLimit = 262'144;
    static constexpr std::int64_t kFreeSpaceReserve = 536'870'912;
    static constexpr std::int64_t kNewSaveMargin = 65'536;
    static constexpr std::int64_t kArchiveOvershootAllowance = 101'187'584;

    struct Request {
        DictationHistoryEntry entry;
        std::span<const std::uint8_t> audio;
        Path directory;
        std::optional<std::int64_t> budget;
        std::shared_ptr<HistoryArchiveIndex> index;
        std::set<platform::Uuid> protectedIDs;
    };

    HistorySaveFiles(const PrivateFileBoundary& boundary, const LegacyHistoryMigration& migration,
                     CapacityProvider capacity, platform::Logger logger);

    HistorySaveIOOutcome write(const Request& request) const;
    // Removes the capture spool file of a committed recovered dictation; only for a canonical namespace name.
    static void retireCaptureSpool(HistoryCaptureSpool* spool, const DictationHistoryEntry& entry,
                                   const std::optional<Path>& recoveryRoot, const std::string& namespaceName);

private:
    std::optional<std::pair<DictationHistoryEntry, std::int64_t>>
    resolveExistingEntry(const DictationHistoryEntry& entry, std::span<const std::uint8_t> audio,
                         const Path& directory) const;
    HistorySaveIOOutcome failure(const std::exception& error, bool reconcile, const Path& directory) const;

    const PrivateFileBoundary& boundary_;
    const LegacyHistoryMigration& migration_;
    CapacityProvider capacity_;
    platform::Logger logger_;
};

} // namespace orvane
