#pragma once

#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"
#include "platform/Log.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {
namespace concurrency {
class Clocks;
} // namespace concurrency
class PrivateFileBoundary;

// The trace's files in the private diagnostics folder: the active JSON-lines file, its archives and ".1" backup, the
// insertion summary store and the overview. Appends stay under a per-file cap and a storage budget, rotation moves the
// active file into the archive, pruning keeps the archives under a count and byte budget, and the report reads them
// back bounded. Every change goes through the private file boundary; no failure is raised: a file error costs only the
// line or file concerned. Not thread-safe: the recorder runs all of it on its one I/O queue (and at start on main).
class TraceFileStore {
public:
    static constexpr std::uint64_t kActiveFileCap = 4'194'304;
    static constexpr std::uint64_t kBackupFileCap = 4'194'304;
    static constexpr std::uint64_t kSummaryFileCap = 2'097'152;
    static constexpr std::int64_t kMaximumArchives = 16;
    static constexpr std::int64_t kArchiveByteBudget = 54'525'952;
    static constexpr std::size_t kMaximumSummaries = 150;

    // Bounds of the report reader.
    struct ReportLimits {
        std::size_t files = 32;
        std::uint64_t bytesPerFile = 4'194'304;
        std::uint64_t totalBytes = 67'108'864;
        std::size_t linesExamined = 200'000;
        std::size_t events = 100'000;
        std::size_t bytesPerLine = 65'536;
    };

    struct RetainedEvents {
        std::vector<DictationSessionTraceEvent> events; // oldest first
        bool truncated = false;
    };

    // `activeFile` lies in the diagnostics folder, strictly below `root`. The clocks give the archive stamps.
    TraceFileStore(const PrivateFileBoundary& files, std::filesystem::path root, std::filesystem::path activeFile,
                   const concurrency::Clocks& clocks, platform::Logger logger);

    const std::filesystem::path& activeFile() const { return activeFile_; }
    std::filesystem::path archiveDirectory() const;
    std::filesystem::path backupFile() const;
    std::filesystem::path summaryFile() const;
    std::filesystem::path overviewFile() const;

    // Creates the folder and an empty active file when they are missing.
    void ensureTraceFile() const;
    // Removes a ".1" backup or summary store that is a symbolic link or over its cap; such a file would otherwise
    // stop all writing for good. A folder in their place is left alone.
    void removeBlockingFiles() const;
    // Archives the active file when it is over the cap.
    void rotateIfOversized() const;
    // The events of the active file, lines that do not decode skipped; none when it cannot be read as UTF-8 text.
    std::vector<DictationSessionTraceEvent> loadActiveEvents() const;

    // Appends the event as one line, archiving the active file first when the line would carry it past `cap`.
    // Dropped (nothing written) when it cannot be encoded, is `cap` bytes or longer, or storage is over budget.
    void appendTraceLine(const DictationSessionTraceEvent& event, std::uint64_t cap = kActiveFileCap) const;
    // Appends each event as appendTraceLine does, in order, with one fsync for the lines written between rotations.
    void appendTraceLines(std::span<const DictationSessionTraceEvent> events, std::uint64_t cap = kActiveFileCap) const;
    void rotateActiveFile() const;
    void rotateToBackupFile() const;
    // Deletes the oldest archives until at most `maxFiles` remain and (when `maxBytes` >= 0) they total at most
    // `maxBytes`.
    void pruneArchives(std::int64_t maxFiles = kMaximumArchives, std::int64_t maxBytes = kArchiveByteBudget) const;
    // Measures every file the budget counts, listing the archive folder; appends use the remembered answer below.
    bool storageWithinBudget() const;
    bool archivesWithinBudget() const;

    // Keeps the newest "injection_timing" event of each session, bounded, beside the trace.
    void recordInsertionSummary(const DictationSessionTraceEvent& event) const;
    std::vector<DictationSessionTraceEvent> loadInsertionSummaries() const;

    // Writes the overview atomically, without syncing it to disk; a failure keeps the previous file.
    void writeOverview(const std::string& bytes) const;

    // The newest retained events of the active file and the archives, within `limits`.
    RetainedEvents readRetainedEventsForReport(const ReportLimits& limits) const;
    RetainedEvents readRetainedEventsForReport() const;

private:
    struct ItemStatus;
    std::optional<ItemStatus> inspect(const std::filesystem::path& item) const;
    std::optional<std::vector<std::uint8_t>> readBounded(const std::filesystem::path& file,
                                                         std::uint64_t maximumBytes) const;
    bool fileWithinCap(const std::filesystem::path& file, std::uint64_t cap) const;
    std::vector<std::filesystem::path> archivesOldestFirst() const;
    bool createEmptyActiveFile() const;
    bool removeLinkOrOversizedFile(const std::filesystem::path& file, std::uint64_t cap) const;
    // storageWithinBudget for the appender, measured once and then carried forward (see below).
    bool appendWithinBudget() const;

    const PrivateFileBoundary& files_;
    std::filesystem::path root_;
    std::filesystem::path activeFile_;
    const concurrency::Clocks& clocks_;
    platform::Logger logger_;
    // The active file's size, kept while the last full budget check passed. Between rotations an append changes
    // nothing else the budget counts (the backup and the archives move only at rotation, the summary store stays
    // within its cap), so the folder is measured again only after a rotation, a failed open or write, or once this
    // running total passes the active file's cap.
    mutable std::optional<std::uint64_t> budgetedActiveBytes_;
};

// Splits trace text into its non-empty lines at every newline character (LF, VT, FF, CR, CR LF, NEL, U+2028, U+2029);
// none when the text is not well-formed UTF-8.
std::optional<std::vector<std::string_view>> splitTraceTextLines(std::string_view text);

} // namespace orvane
