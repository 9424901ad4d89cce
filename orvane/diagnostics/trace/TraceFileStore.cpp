/*
 * Keeps the trace files under a private root, every access going through PrivateFileBoundary. The
 * main file is an append-only lines file that is moved into a stamped archive folder when it
 * passes its cap, or to a single backup when that move fails, with archives pruned oldest first.
 * Appends check a cached size, `budgetedActiveBytes_`, that is reset whenever a rotation, failure
 * or missing file makes it stale; it is then measured again through `storageWithinBudget`. A
 * bounded array of insertion summaries and an overview are written atomically. Boundary errors are
 * caught where they occur and become skipped lines, empty results or log notices.
 */
#include "orvane/diagnostics/trace/TraceFileStore.h"

#include "concurrency/Clocks.h"
#include "orvane/diagnostics/trace/InjectionTelemetryPayload.h"
#include "orvane/diagnostics/trace/TraceFileLayout.h"
#include "orvane/diagnostics/trace/TraceTimestamps.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSummaryFileName = "insertion-summary-v1.json";
constexpr std::string_view kInsertionTimingEvent = "injection_timing";
constexpr std::string_view kInsertionSupportPrefix = "support_insertion_";

// Metadata keys an insertion summary keeps; keys with `kInsertionSupportPrefix` are kept too.
constexpr std::array<std::string_view, 24> kInsertionSummaryMetadataKeys = {
    "target_app_bundle_id",
    "target_app_version",
    "client_app_version",
    "client_build_number",
    "client_source_revision",
    "injection_method",
    "injection_outcome",
    "injection_resolution_stage",
    "support_insertion_reason",
    "support_insertion_delivery",
    "support_insertion_initial_role",
    "support_insertion_planned_role",
    "support_paste_verdict",
    "support_paste_reason",
    "support_paste_restore",
    "support_paste_retry_count",
    "support_paste_frontmost_matches",
    "support_paste_payload_matches_before_restore",
    "inject_total_ms",
    "inject_dispatched_ms",
    "release_to_paste_ms",
    "clipboard_written_ms",
    "cmd_v_dispatched_ms",
    "plan_ready_ms",
};

bool isArchiveName(const std::string& name) {
    // Looser than tracefiles parsing: any name with these affixes counts for pruning and budgets,
    // and names that do not parse sort after parsed ones.
    return name.starts_with("active-") && name.size() > 6 && name.ends_with(".jsonl") && name != "active-.jsonl";
}

// One event that fails to encode fails the whole array, so a partial summary file is never
// written.
std::optional<std::string> encodeEventArray(const std::vector<DictationSessionTraceEvent>& events) {
    std::string bytes = "[";
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto line = encodeTraceLine(events[i]);
        if (!line) {
            return std::nullopt;
        }
        if (i > 0) {
            bytes += ',';
        }
        bytes += *line;
    }
    bytes += ']';
    return bytes;
}

std::optional<std::vector<DictationSessionTraceEvent>> decodeEventArray(std::string_view text) {
    // Parsed without exceptions: invalid text gives a discarded value.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_array()) {
        return std::nullopt;
    }
    std::vector<DictationSessionTraceEvent> events;
    events.reserve(document.size());
    for (const auto& element : document) {
        // Each element is serialised again and decoded by the trace line decoder. One bad element
        // rejects the whole array.
        auto event = decodeTraceLine(element.dump());
        if (!event) {
            return std::nullopt;
        }
        events.push_back(std::move(*event));
    }
    return events;
}

std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The stored metadata checked again, keeping only the facts an insertion summary may carry.
std::map<std::string, std::string> summaryMetadata(const DictationSessionTraceEvent& event) {
    // Stored metadata is checked again for this event's name. If the check rejects it, the summary
    // keeps no metadata at all.
    std::optional<DiagnosticFields> stored;
    if (event.metadata) {
        stored = DiagnosticFields(event.metadata->begin(), event.metadata->end());
    }
    std::map<std::string, std::string> kept;
    const auto checked = operationalMetadataFromFields(stored, event.event);
    if (!checked) {
        return kept;
    }
    for (const auto& [key, value] : *checked) {
        const bool listed = std::find(kInsertionSummaryMetadataKeys.begin(), kInsertionSummaryMetadataKeys.end(),
                                      key) != kInsertionSummaryMetadataKeys.end();
        if (listed || key.starts_with(kInsertionSupportPrefix)) {
            kept.emplace(key, value);
        }
    }
    return kept;
}

// Length of the UTF-8 sequence starting at `i`, or 0 when it is not well-formed.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // Beyond ASCII, lead bytes C0, C1 and F5..FF are rejected, and the allowed range of the second
    // byte depends on the lead: E0 needs A0..BF and ED at most 9F, F0 needs 90..BF and F4 at most
    // 8F. Example: E0 9F 80 gives 0.
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not well-formed.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

// A default ItemStatus means nothing is there, with size 0.
struct TraceFileStore::ItemStatus {
    enum class Kind { missing, regular, directory, symbolicLink, other };
    Kind kind = Kind::missing;
    std::uint64_t size = 0;
};

// Any malformed UTF-8 rejects the whole text. \n, \v, \f, \r and \r\n count as one break each, as
// do the listed two- and three-byte sequences. Empty lines are dropped. Example: "a\r\n\nb" gives
// ["a", "b"].
std::optional<std::vector<std::string_view>> splitTraceTextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    // Sets both the start of the next line and the scan position past the break.
    const auto endLine = [&](std::size_t end, std::size_t next) {
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = next;
        i = next;
    };
    while (i < text.size()) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            return std::nullopt;
        }
        const char c = text[i];
        if (c == '\n' || c == '\v' || c == '\f') {
            endLine(i, i + 1);
        } else if (c == '\r') {
            endLine(i, i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1);
        } else if (length == 2 && text.substr(i, 2) == "\xC2\x85") {
            endLine(i, i + 2);
        } else if (length == 3 && (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9")) {
            endLine(i, i + 3);
        } else {
            i += length;
        }
    }
    // Keeps a last line that has no break after it.
    endLine(text.size(), text.size());
    return lines;
}

TraceFileStore::TraceFileStore(const PrivateFileBoundary& files, fs::path root, fs::path activeFile,
                               const concurrency::Clocks& clocks, platform::Logger logger)
    : files_(files), root_(std::move(root)), activeFile_(std::move(activeFile)), clocks_(clocks),
      logger_(std::move(logger)) {}

fs::path TraceFileStore::archiveDirectory() const {
    return activeFile_.parent_path() / tracefiles::kArchiveDirectoryName;
}
fs::path TraceFileStore::backupFile() const {
    return fs::path(activeFile_.string() + std::string(tracefiles::kBackupSuffix));
}
fs::path TraceFileStore::summaryFile() const {
    return activeFile_.parent_path() / kSummaryFileName;
}
fs::path TraceFileStore::overviewFile() const {
    return activeFile_.parent_path() / tracefiles::kOverviewFileName;
}

// What lies at `item`, without following a link; none when that cannot be found out.
std::optional<TraceFileStore::ItemStatus> TraceFileStore::inspect(const fs::path& item) const {
    using Kind = ItemStatus::Kind;
    // Missing means nothing is there; none means the state is unknown. Callers treat the two
    // apart, for example `fileWithinCap` accepts a missing file but refuses an unknown one.
    try {
        const auto [directory, name] = files_.openParentDirectory(item, root_, false);
        struct ::stat status {};
        // AT_SYMLINK_NOFOLLOW reports a link itself, not what it points to.
        if (::fstatat(directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? std::optional(ItemStatus{}) : std::nullopt;
        }
        const Kind kind = S_ISREG(status.st_mode)   ? Kind::regular
                          : S_ISDIR(status.st_mode) ? Kind::directory
                          : S_ISLNK(status.st_mode) ? Kind::symbolicLink
                                                    : Kind::other;
        if (status.st_size < 0) {
            return std::nullopt;
        }
        return ItemStatus{kind, static_cast<std::uint64_t>(status.st_size)};
    } catch (const PrivateFileBoundaryError& error) {
        // A missing parent folder means the item is missing too.
        if (error.code() == PrivateFileBoundaryErrorCode::missingParent) {
            return ItemStatus{};
        }
        return std::nullopt;
    }
}

// The whole file when it is a private regular file of at most `maximumBytes`, reached without any symbolic link.
std::optional<std::vector<std::uint8_t>> TraceFileStore::readBounded(const fs::path& file,
                                                                     std::uint64_t maximumBytes) const {
    try {
        // Any boundary error, including the limit being exceeded, gives none.
        return files_.readFile(file, root_, static_cast<std::size_t>(maximumBytes));
    } catch (const PrivateFileBoundaryError&) {
        return std::nullopt;
    }
}

void TraceFileStore::ensureTraceFile() const {
    try {
        files_.ensureDirectory(activeFile_.parent_path(), root_, true);
    } catch (const PrivateFileBoundaryError&) {
        // Recording goes on in memory; the next event tries again.
    }
    const auto status = inspect(activeFile_);
    // Created only when known to be missing; an unknown status leaves it alone.
    if (status && status->kind == ItemStatus::Kind::missing) {
        createEmptyActiveFile();
    }
}

bool TraceFileStore::createEmptyActiveFile() const {
    try {
        files_.createFileForWriting(activeFile_, root_).close();
        return true;
    } catch (const PrivateFileBoundaryError&) {
        return false;
    }
}

// Only links and regular files over `cap` are removed; a folder, any other kind or an unknown
// status stays. The folder fsync makes the removal durable, and true needs both steps to succeed.
bool TraceFileStore::removeLinkOrOversizedFile(const fs::path& file, std::uint64_t cap) const {
    const auto status = inspect(file);
    if (!status || !(status->kind == ItemStatus::Kind::symbolicLink ||
                     (status->kind == ItemStatus::Kind::regular && status->size > cap))) {
        return false;
    }
    try {
        const auto [directory, name] = files_.openParentDirectory(file, root_, false);
        return ::unlinkat(directory.get(), name.c_str(), 0) == 0 && ::fsync(directory.get()) == 0;
    } catch (const PrivateFileBoundaryError&) {
        return false;
    }
}

void TraceFileStore::removeBlockingFiles() const {
    // A link or oversized backup or summary makes `storageWithinBudget` fail and stops appends;
    // removing it lets them resume.
    const bool backupRemoved = removeLinkOrOversizedFile(backupFile(), kBackupFileCap);
    const bool summaryRemoved = removeLinkOrOversizedFile(summaryFile(), kSummaryFileCap);
    if (backupRemoved || summaryRemoved) {
        logger_.notice("trace_storage_unblocked",
                       {{"backup_removed", backupRemoved, platform::Privacy::publicValue},
                        {"summary_removed", summaryRemoved, platform::Privacy::publicValue}});
    }
}

void TraceFileStore::rotateIfOversized() const {
    try {
        // Rotates only on a size above the cap; a size equal to the cap stays.
        if (files_.fileSize(activeFile_, root_) > kActiveFileCap) {
            rotateActiveFile();
        }
    } catch (const PrivateFileBoundaryError&) {
        // No readable size, nothing to rotate.
    }
}

std::vector<DictationSessionTraceEvent> TraceFileStore::loadActiveEvents() const {
    std::vector<DictationSessionTraceEvent> events;
    std::string text;
    try {
        // Read with no size limit. Malformed UTF-8 anywhere yields no events at all, while lines
        // that fail to decode are skipped one by one.
        text = files_.readTextFile(activeFile_, root_, std::nullopt);
    } catch (const PrivateFileBoundaryError&) {
        return events;
    }
    const auto lines = splitTraceTextLines(text);
    if (!lines) {
        return events;
    }
    for (const std::string_view line : *lines) {
        if (auto event = decodeTraceLine(line)) {
            events.push_back(std::move(*event));
        }
    }
    return events;
}

void TraceFileStore::appendTraceLine(const DictationSessionTraceEvent& event, std::uint64_t cap) const {
    appendTraceLines(std::span(&event, 1), cap);
}

// A `cap` of 0 turns off every size and budget check. Each event is encoded, checked against the
// cap and the budget, and then written through one handle that is opened lazily.
void TraceFileStore::appendTraceLines(std::span<const DictationSessionTraceEvent> events, std::uint64_t cap) const {
    const auto open = [&]() -> std::optional<FileHandle> {
        try {
            return files_.openFile(activeFile_, root_, true);
        } catch (const PrivateFileBoundaryError&) {
            return std::nullopt;
        }
    };
    // One descriptor and one fsync for the whole batch: what was written is made durable before the file moves into
    // the archive and when the batch ends. A failed fsync costs the lines it covered, as a failed write does.
    std::optional<FileHandle> handle;
    bool unsynchronized = false;
    const auto release = [&] {
        if (handle && unsynchronized) {
            try {
                handle->synchronize();
            } catch (const PrivateFileBoundaryError&) {
            }
        }
        unsynchronized = false;
        handle.reset();
    };
    for (const DictationSessionTraceEvent& event : events) {
        const auto encoded = encodeTraceLine(event);
        if (!encoded) {
            continue;
        }
        const std::uint64_t n = encoded->size();
        // A line that alone reaches the cap could never fit, so it is skipped.
        if (cap > 0 && (n >= cap || !appendWithinBudget())) {
            continue;
        }
        const std::string line = *encoded + "\n";
        if (!handle) {
            handle = open();
            if (!handle) {
                // Deleted behind our back (the file or its folder): made again, and the budget measured afresh.
                budgetedActiveBytes_.reset();
                ensureTraceFile();
                handle = open();
            }
            if (!handle) {
                continue;
            }
        }
        try {
            std::uint64_t offset = handle->seekToEnd();
            // `offset > 0` lets a fitting line go into an empty file. Example: cap 1000, file at
            // 950, a 60-byte line: 950 + 61 > 1000, so the file is rotated and the line goes into
            // the fresh one.
            if (cap > 0 && offset > 0 && offset + n + 1 > cap) {
                release();
                rotateActiveFile();
                handle = open();
                if (!handle) {
                    continue;
                }
                offset = handle->seekToEnd();
                // If the rotation did not leave an empty file, the line still does not fit and is
                // dropped.
                if (offset + n + 1 > cap || !appendWithinBudget()) {
                    continue;
                }
            }
            handle->writeAll(line);
            unsynchronized = true;
        } catch (const PrivateFileBoundaryError&) {
            release(); // the line is lost; the file keeps what was complete before it
            budgetedActiveBytes_.reset();
            continue;
        }
        std::uint64_t after = 0;
        try {
            after = handle->offset();
        } catch (const PrivateFileBoundaryError&) {
            after = 0;
            budgetedActiveBytes_.reset();
        }
        // Updated only while a measured size is cached, so an unmeasured budget is not replaced by
        // a guess.
        if (budgetedActiveBytes_) {
            budgetedActiveBytes_ = after;
        }
        // A file that ends past the cap is rotated at once, so the next line starts a fresh file.
        if (cap > 0 && after > cap) {
            release();
            rotateActiveFile();
        }
    }
    release();
}

void TraceFileStore::rotateActiveFile() const {
    // The active file is about to change, so its cached size is no longer true.
    budgetedActiveBytes_.reset();
    std::uint64_t size = 0;
    try {
        size = files_.fileSize(activeFile_, root_);
    } catch (const PrivateFileBoundaryError&) {
        return;
    }
    if (size < 1) {
        return; // an empty file is never archived
    }
    const fs::path archive = archiveDirectory();
    try {
        files_.ensureDirectory(archive, root_, true);
    } catch (const PrivateFileBoundaryError&) {
        // The move below fails too and falls back to the backup.
    }
    const auto now = clocks_.wallNow();
    // The stamp uses the device's UTC offset at rotation time.
    const std::string stamp = tracetime::archiveStamp(now, tracetime::deviceUtcOffset(now));
    const std::string name = tracefiles::firstFreeArchiveFileName(stamp, [&](const std::string& candidate) {
        // Unknown counts as free: the move below never replaces an item, so a wrong guess costs only the archive.
        const auto status = inspect(archive / candidate);
        return status && status->kind != ItemStatus::Kind::missing;
    });
    const fs::path destination = archive / name;
    try {
        // Failure here, such as the archive folder not being made, turns to the single backup
        // instead.
        files_.moveFileWithoutReplacing(activeFile_, destination, root_);
    } catch (const PrivateFileBoundaryError&) {
        rotateToBackupFile();
        return;
    }
    // The events are archived only once an empty active file exists; pruning follows a successful
    // rotation.
    if (createEmptyActiveFile()) {
        pruneArchives();
        return;
    }
    try {
        // No new active file could be made, so the archived file is moved back and its events stay
        // live.
        files_.moveFileWithoutReplacing(destination, activeFile_, root_);
    } catch (const PrivateFileBoundaryError&) {
        // The next append creates the active file again.
    }
}

void TraceFileStore::rotateToBackupFile() const {
    budgetedActiveBytes_.reset();
    const fs::path backup = backupFile();
    // Only one backup is kept. Any item at its name, or an unknown one, is removed first, because
    // the move below never replaces.
    if (const auto status = inspect(backup); !status || status->kind != ItemStatus::Kind::missing) {
        try {
            const auto [directory, name] = files_.openParentDirectory(backup, root_, false);
            ::unlinkat(directory.get(), name.c_str(), 0);
        } catch (const PrivateFileBoundaryError&) {
            // The move below then fails and the active file stays as it is.
        }
    }
    try {
        files_.moveFileWithoutReplacing(activeFile_, backup, root_);
    } catch (const PrivateFileBoundaryError&) {
        return;
    }
    // A backup over its cap is removed right after the move, so an oversized active file's events
    // are dropped rather than kept.
    removeLinkOrOversizedFile(backup, kBackupFileCap);
    if (!createEmptyActiveFile()) {
        // Moved back only while the backup is still a regular file.
        if (const auto status = inspect(backup); status && status->kind == ItemStatus::Kind::regular) {
            try {
                files_.moveFileWithoutReplacing(backup, activeFile_, root_);
            } catch (const PrivateFileBoundaryError&) {
                // Nothing more to try; the next append creates the active file.
            }
        }
    }
}

// Archive names sorted oldest first; an empty list when the folder cannot be listed.
std::vector<fs::path> TraceFileStore::archivesOldestFirst() const {
    std::optional<std::vector<fs::path>> entries;
    try {
        // Listed only if present; a missing folder is not an error.
        entries = files_.listDirectoryIfPresent(archiveDirectory(), root_, std::nullopt);
    } catch (const PrivateFileBoundaryError&) {
        return {};
    }
    if (!entries) {
        return {}; // no archive made yet
    }
    std::vector<fs::path> archives;
    for (const fs::path& entry : *entries) {
        if (isArchiveName(entry.filename().string())) {
            archives.push_back(entry);
        }
    }
    std::sort(archives.begin(), archives.end(), [](const fs::path& a, const fs::path& b) {
        return tracefiles::archiveFileNameIsOlder(a.filename().string(), b.filename().string());
    });
    return archives;
}

// A negative `maxFiles` turns pruning off; a negative `maxBytes` turns off only the byte limit.
// Example: five archives of 100 bytes, limits 3 files and 250 bytes: two go for the count, then a
// third for bytes, leaving 200.
void TraceFileStore::pruneArchives(std::int64_t maxFiles, std::int64_t maxBytes) const {
    if (maxFiles < 0) {
        return;
    }
    std::vector<fs::path> archives = archivesOldestFirst();
    const auto sizeOf = [&](const fs::path& archive) -> std::int64_t {
        const auto status = inspect(archive);
        // An unknown size counts as 0.
        return status ? static_cast<std::int64_t>(status->size) : 0;
    };
    std::int64_t total = 0;
    for (const auto& archive : archives) {
        total += sizeOf(archive);
    }
    std::size_t next = 0;
    while (next < archives.size() &&
           (static_cast<std::int64_t>(archives.size() - next) > maxFiles || (maxBytes >= 0 && total > maxBytes))) {
        const fs::path& oldest = archives[next++];
        const std::int64_t size = sizeOf(oldest);
        try {
            const auto [directory, name] = files_.openParentDirectory(oldest, root_, false);
            // The first failed removal stops pruning; the rest wait for the next call.
            if (::unlinkat(directory.get(), name.c_str(), 0) != 0) {
                return;
            }
        } catch (const PrivateFileBoundaryError&) {
            return;
        }
        // Clamped at 0 because the sizes were read at different moments.
        total = std::max<std::int64_t>(0, total - size);
    }
}

bool TraceFileStore::archivesWithinBudget() const {
    std::vector<fs::path> entries;
    try {
        // Unlike `archivesOldestFirst`, a missing folder is an error here and gives false;
        // `storageWithinBudget` deals with that case first.
        entries = files_.listDirectory(archiveDirectory(), root_, std::nullopt);
    } catch (const PrivateFileBoundaryError&) {
        return false;
    }
    std::uint64_t total = 0;
    for (const fs::path& entry : entries) {
        if (!isArchiveName(entry.filename().string())) {
            continue;
        }
        const auto status = inspect(entry);
        // An archive that cannot be inspected or has vanished counts as over budget.
        if (!status || status->kind == ItemStatus::Kind::missing) {
            return false;
        }
        total += status->size;
        if (total > static_cast<std::uint64_t>(kArchiveByteBudget)) {
            return false;
        }
    }
    return true;
}

bool TraceFileStore::fileWithinCap(const fs::path& file, std::uint64_t cap) const {
    const auto status = inspect(file);
    if (!status) {
        return false;
    }
    // Absent, or a regular file within the cap; a link, a folder or an unknown status fails.
    return status->kind == ItemStatus::Kind::missing ||
           (status->kind == ItemStatus::Kind::regular && status->size <= cap);
}

bool TraceFileStore::storageWithinBudget() const {
    if (!fileWithinCap(activeFile_, kActiveFileCap) || !fileWithinCap(backupFile(), kBackupFileCap) ||
        !fileWithinCap(summaryFile(), kSummaryFileCap)) {
        return false;
    }
    const auto archive = inspect(archiveDirectory());
    // Only a folder known to be missing passes without a check; an unknown status goes on to the
    // listing.
    if (archive && archive->kind == ItemStatus::Kind::missing) {
        return true;
    }
    if (archivesWithinBudget()) {
        return true;
    }
    // One prune and one further check; still over budget means appends and summaries stay paused.
    pruneArchives();
    return archivesWithinBudget();
}

bool TraceFileStore::appendWithinBudget() const {
    // The fast path skips all file system checks while the cached size of the active file is
    // within its cap.
    if (budgetedActiveBytes_ && *budgetedActiveBytes_ <= kActiveFileCap) {
        return true;
    }
    budgetedActiveBytes_.reset();
    if (!storageWithinBudget()) {
        return false; // measured again before every line, so writing resumes as soon as the condition clears
    }
    // Cached only for a missing file (size 0) or a regular one; otherwise the next line measures
    // again.
    if (const auto status = inspect(activeFile_);
        status && (status->kind == ItemStatus::Kind::missing || status->kind == ItemStatus::Kind::regular)) {
        budgetedActiveBytes_ = status->size;
    }
    return true;
}

void TraceFileStore::recordInsertionSummary(const DictationSessionTraceEvent& event) const {
    // Only insertion timing events that carry a session ID are summarised.
    if (event.event != kInsertionTimingEvent || !event.sessionID) {
        return;
    }
    if (!storageWithinBudget()) {
        logger_.notice("Insertion summary paused: trace archives exceed their budget or cannot be inspected");
        return;
    }
    std::vector<DictationSessionTraceEvent> summaries;
    const fs::path store = summaryFile();
    if (const auto status = inspect(store); !status || status->kind != ItemStatus::Kind::missing) {
        const auto bytes = readBounded(store, kSummaryFileCap);
        // An existing store that cannot be read is left untouched rather than overwritten with a
        // fresh one.
        if (!bytes) {
            logger_.notice("Insertion summary store could not be read; retaining existing file");
            return;
        }
        if (auto decoded = decodeEventArray(textOf(*bytes))) {
            summaries = std::move(*decoded);
        } else {
            logger_.notice("Insertion summary store is malformed; starting a new bounded store");
        }
    }
    // One summary per session: an earlier one for the same session is replaced, and the new one
    // goes last as the newest.
    std::erase_if(summaries, [&](const DictationSessionTraceEvent& e) { return e.sessionID == event.sessionID; });
    DictationSessionTraceEvent summary = event;
    summary.details.clear();
    summary.metadata = summaryMetadata(event);
    summaries.push_back(std::move(summary));
    if (summaries.size() > kMaximumSummaries) {
        summaries.erase(summaries.begin(), summaries.end() - kMaximumSummaries);
    }
    // Drops the oldest summary until the encoded array fits the file cap; an empty list encodes to
    // "[]".
    for (;;) {
        const auto bytes = encodeEventArray(summaries);
        if (!bytes) {
            return;
        }
        if (bytes->size() <= kSummaryFileCap) {
            try {
                files_.writeFileAtomically(*bytes, store, root_);
            } catch (const PrivateFileBoundaryError&) {
                logger_.notice("Insertion summary store could not be written");
            }
            return;
        }
        summaries.erase(summaries.begin());
    }
}

std::vector<DictationSessionTraceEvent> TraceFileStore::loadInsertionSummaries() const {
    const auto bytes = readBounded(summaryFile(), kSummaryFileCap);
    if (!bytes) {
        return {};
    }
    auto decoded = decodeEventArray(textOf(*bytes));
    if (!decoded) {
        return {};
    }
    std::vector<DictationSessionTraceEvent> summaries;
    for (auto& event : *decoded) {
        // Entries are checked again on load: the event name, and a session ID that parses as a
        // UUID.
        if (event.event == kInsertionTimingEvent && event.sessionID && platform::Uuid::parse(*event.sessionID)) {
            summaries.push_back(std::move(event));
        }
    }
    if (summaries.size() > kMaximumSummaries) {
        summaries.erase(summaries.begin(), summaries.end() - kMaximumSummaries);
    }
    return summaries;
}

void TraceFileStore::writeOverview(const std::string& bytes) const {
    try {
        // Rederived and written again at every start, so a power failure costs it nothing worth the disk flushes.
        files_.writeFileAtomically(bytes, overviewFile(), root_, PrivateFileBoundary::Durability::processCrash);
    } catch (const PrivateFileBoundaryError&) {
        // The previous overview stays; the next rebuild writes it again.
    }
}

TraceFileStore::RetainedEvents TraceFileStore::readRetainedEventsForReport() const {
    return readRetainedEventsForReport(ReportLimits{});
}

// Files are walked with the active file first, then archives newest first. Each file's lines are
// walked last to first, and the result is reversed at the end so it reads oldest first. Example:
// an events limit of 2 and active lines A, B, C give [B, C] with `truncated` set.
TraceFileStore::RetainedEvents TraceFileStore::readRetainedEventsForReport(const ReportLimits& limits) const {
    RetainedEvents result;
    std::vector<fs::path> candidates{activeFile_};
    const std::vector<fs::path> archives = archivesOldestFirst();
    candidates.insert(candidates.end(), archives.rbegin(), archives.rend());
    // Archives past the file limit are the oldest, since candidates run newest first.
    if (candidates.size() > limits.files) {
        result.truncated = true;
        candidates.resize(limits.files);
    }
    std::uint64_t total = 0;
    std::size_t walked = 0;
    const auto full = [&] { return walked >= limits.linesExamined || result.events.size() >= limits.events; };
    for (const fs::path& candidate : candidates) {
        const auto bytes = readBounded(candidate, limits.bytesPerFile);
        if (!bytes) {
            result.truncated = true;
            continue;
        }
        // A file that would pass the total ends the walk; files after it are older still.
        if (total + bytes->size() > limits.totalBytes) {
            result.truncated = true;
            break;
        }
        total += bytes->size();
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        std::vector<std::string_view> lines;
        for (std::size_t start = 0; start < text.size();) {
            // find returns npos on the last line, and min turns that into the text's end.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            if (end > start) {
                lines.push_back(text.substr(start, end - start));
            }
            start = end + 1;
        }
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (full()) {
                result.truncated = true;
                break;
            }
            ++walked;
            // Lines over the length limit or failing to decode are skipped but mark the result as
            // truncated.
            if (line->size() > limits.bytesPerLine) {
                result.truncated = true;
                continue;
            }
            if (auto event = decodeTraceLine(*line)) {
                result.events.push_back(std::move(*event));
            } else {
                result.truncated = true;
            }
        }
        if (full()) {
            result.truncated = true;
            break;
        }
    }
    std::reverse(result.events.begin(), result.events.end());
    return result;
}

} // namespace orvane
