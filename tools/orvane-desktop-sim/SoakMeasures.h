#pragma once

// What a soak measures of its own process and of the application's private folder, read from the kernel's and the
// allocator's own accounts.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace orvane {
class HistoryArchiveIndex;
}

namespace orvane::desktopsim {

struct ProcessFigures {
    std::int64_t residentKiB = 0;
    std::int64_t residentAnonymousKiB = 0;
    std::int64_t heapInUseKiB = 0;
    std::int64_t heapHeldKiB = 0;
    std::int64_t descriptors = 0;
    std::int64_t threads = 0;
};

ProcessFigures measureProcess();

struct FolderFigures {
    std::int64_t historyFiles = 0;
    std::int64_t traceArchiveFiles = 0;
    std::int64_t traceArchiveBytes = 0;
    std::int64_t otherFiles = 0;
    std::int64_t otherBytes = 0;
    std::int64_t strayHistoryFiles = 0;
};

// Where the files of `countFiles` go: the history's folder, and the folder of the session trace's rotated files
// (which the trace keeps within a byte budget of its own).
struct FolderLayout {
    std::string_view historyFolderName;
    std::string_view traceArchiveFolderName;
};

// The identifiers (upper case) of every entry the history's index lists, read page after page: the store's catalog
// holds only the newest entries, and an older entry's files are no stray ones.
std::set<std::string> indexedEntryIDs(HistoryArchiveIndex& index);

// Every regular file below `folder`. A history file is one in the history's folder whose name (before the extension)
// is an entry's identifier; one named like an identifier of no entry in `entryIDs` (upper case) is a stray one.
FolderFigures countFiles(const std::filesystem::path& folder, const FolderLayout& layout,
                         const std::set<std::string>& entryIDs);

// How often each numbered transcript ("Запись 00042 готова.") appears in `text`, added to `found` by its number.
void countNumberedTranscripts(std::string_view text, std::map<int, std::int64_t>& found);

} // namespace orvane::desktopsim
