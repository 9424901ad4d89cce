/*
 * Gathers the figures a soak records. These are the process's memory, descriptors and threads
 * (from /proc/self and the allocator), an inventory of a folder's files, and how often numbered
 * transcripts occur in text. `indexedEntryIDs` supplies the upper-case identifier set that
 * `countFiles` uses to tell history files from stray ones. A folder that cannot be opened counts
 * as empty, and a listing error stops the walk, keeping whatever was counted before it.
 */
#include "tools/orvane-desktop-sim/SoakMeasures.h"
#include "orvane/history/HistoryArchiveIndex.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace orvane::desktopsim {

namespace {

// Counts every entry, whatever its kind. An unopenable folder gives 0.
std::int64_t entriesIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::int64_t count = 0;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        ++count;
    }
    return count;
}

// A "Name:   1234 kB" figure of the kernel's account of this process.
std::int64_t statusKiB(std::string_view name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The colon check keeps a field whose name merely begins with `name` from matching. For
        // "VmRSS:   1234 kB", the text after the colon is "   1234 kB"; stoll skips the spaces and
        // stops at the space before "kB", giving 1234. A field that is absent gives 0.
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
            return std::stoll(line.substr(name.size() + 1));
        }
    }
    return 0;
}

// An entry's identifier: 36 characters of hex digits and dashes.
bool looksLikeIdentifier(std::string_view name) {
    // Only the length and the character set are checked, not where the dashes sit.
    return name.size() == 36 &&
           std::ranges::all_of(name, [](char c) { return c == '-' || std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string upperCaseIdentifier(std::string text) {
    // File names may be in lower case while the index set is upper case. Upper-casing the name
    // lets the two compare equal.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

ProcessFigures measureProcess() {
    ProcessFigures figures;
    figures.residentKiB = statusKiB("VmRSS");
    figures.residentAnonymousKiB = statusKiB("RssAnon");
    // Every arena's account, the mapped blocks included.
    const auto heap = mallinfo2();
    // mallinfo2 reports bytes, and the division truncates them to whole KiB.
    figures.heapInUseKiB = static_cast<std::int64_t>((heap.uordblks + heap.hblkhd) / 1024);
    figures.heapHeldKiB = static_cast<std::int64_t>((heap.arena + heap.hblkhd) / 1024);
    // Less the descriptor that lists them.
    figures.descriptors = entriesIn("/proc/self/fd") - 1;
    figures.threads = entriesIn("/proc/self/task");
    return figures;
}

std::set<std::string> indexedEntryIDs(HistoryArchiveIndex& index) {
    std::set<std::string> ids;
    std::optional<HistoryEntryMetadata> after;
    // Each page is requested after the last entry of the previous one, and an empty page ends the
    // walk. `after` starts empty so that the first page starts from the beginning.
    for (auto page = index.keysetPage(after); !page.empty(); page = index.keysetPage(after)) {
        for (const auto& entry : page) {
            ids.insert(entry.id.upperString());
        }
        after = page.back();
    }
    return ids;
}

FolderFigures countFiles(const std::filesystem::path& folder, const FolderLayout& layout,
                         const std::set<std::string>& entryIDs) {
    FolderFigures figures;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        // Directories are skipped here, but the recursive iterator still descends into them.
        if (!entry->is_regular_file(error)) {
            continue;
        }
        const auto& path = entry->path();
        const auto stem = path.stem().string();
        const auto size = static_cast<std::int64_t>(entry->file_size(error));
        // A file is classified by the name of its immediate parent folder only. Trace archives are
        // tested first.
        if (path.parent_path().filename() == layout.traceArchiveFolderName) {
            ++figures.traceArchiveFiles;
            figures.traceArchiveBytes += size;
            continue;
        }
        // A file in the history folder whose name is not identifier-shaped falls through and is
        // counted with the other files.
        if (path.parent_path().filename() == layout.historyFolderName && looksLikeIdentifier(stem)) {
            if (entryIDs.contains(upperCaseIdentifier(stem))) {
                ++figures.historyFiles;
            } else {
                ++figures.strayHistoryFiles;
            }
            continue;
        }
        ++figures.otherFiles;
        figures.otherBytes += size;
    }
    return figures;
}

void countNumberedTranscripts(std::string_view text, std::map<int, std::int64_t>& found) {
    // The relay may start it with a small letter (mid-sentence): the number alone tells the transcript.
    constexpr std::string_view kWord = "апись ";
    constexpr std::size_t kDigits = 5;
    // The search resumes past the key, and exactly five digits must follow it. For example,
    // "…00042 готова." adds one to `found[42]`, while "…0042 " or a key at the end of the text
    // adds nothing.
    for (auto at = text.find(kWord); at != std::string_view::npos; at = text.find(kWord, at + kWord.size())) {
        const auto digits = text.substr(at + kWord.size(), kDigits);
        if (digits.size() == kDigits &&
            std::ranges::all_of(digits, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            ++found[std::stoi(std::string(digits))];
        }
    }
}

} // namespace orvane::desktopsim
