#pragma once

// What a soak measures of its own process and of the application's private folder, read from the kernel's and the
// allocator's own accounts.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace orvane::desktopsim {

struct ProcessFigures {
    std::int64_t residentKiB = 0;
    std::int64_t heapInUseKiB = 0;
    std::int64_t descriptors = 0;
    std::int64_t threads = 0;
};

ProcessFigures measureProcess();

struct FolderFigures {
    std::int64_t historyFiles = 0;
    std::int64_t otherFiles = 0;
    std::int64_t otherBytes = 0;
    std::int64_t strayHistoryFiles = 0;
};

// Every regular file below `folder`. A history file is one in a folder named `historyFolderName` whose name (before
// the extension) is an entry's identifier; one named like an identifier of no entry in `entryIDs` (upper case) is a
// stray one.
FolderFigures countFiles(const std::filesystem::path& folder, std::string_view historyFolderName,
                         const std::set<std::string>& entryIDs);

// How often each numbered transcript ("Запись 00042 готова.") appears in `text`, added to `found` by its number.
void countNumberedTranscripts(std::string_view text, std::map<int, std::int64_t>& found);

} // namespace orvane::desktopsim
