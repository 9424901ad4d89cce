/*
 * Builds one page of the history list. build folds the query: an empty result lists every entry,
 * anything else searches the index's candidates. Both walks pull batches from the index and move a
 * cursor to each batch's last row. They read the entry file of each row they keep for its preview,
 * skip rows whose files are gone, and stop once a row beyond kMaximumRows is found. A search also
 * computes folded texts the index lacks from the entry file and stores them back in the index
 * where it can.
 */
#include "orvane/history/HistoryPageBuilder.h"

#include "concurrency/Cancellation.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/history/HistorySearchText.h"
#include "orvane/records/DictationHistoryEntry.h"
#include "orvane/records/RecordJson.h"
#include "orvane/records/UnicodeText.h"

namespace orvane {

namespace {

// The entry of an index row read from its file; none when the file is gone (deleted, or never written).
std::optional<DictationHistoryEntry> readPageEntry(const PrivateFileBoundary& boundary, const HistoryEntryMetadata& row,
                                                   const std::filesystem::path& directory) {
    // Reads at most kEntryFileReadLimit (262 144) bytes of "<upper-case id>.json". A decode
    // failure is rethrown, and a file whose id differs from the row's is reported as a
    // resource-limit error. Only a missing file becomes nullopt; every other error leaves the page
    // build.
    try {
        const std::string text = boundary.readTextFile(directory / (row.id.upperString() + ".json"), directory,
                                                       HistoryPageBuilder::kEntryFileReadLimit);
        auto decoded = recordjson::decodeBytes<DictationHistoryEntry>(
            text, "DictationHistoryEntry", [](const Json& json) { return DictationHistoryEntry::fromJson(json); });
        if (!decoded) {
            throw decoded.error();
        }
        if (decoded->id != row.id) {
            throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit);
        }
        return std::move(*decoded);
    } catch (const PrivateFileBoundaryError& error) {
        if (error.isMissingItem()) {
            return std::nullopt;
        }
        throw;
    }
}

HistoryPageRow pageRowOf(const HistoryEntryMetadata& row, const DictationHistoryEntry& entry, bool matchesOriginal) {
    // hasOriginal comes from the entry file, not from the index row.
    return {row, HistoryPageRow::previewOf(entry.transcript), entry.originalText().has_value(), matchesOriginal};
}

} // namespace

std::string HistoryPageBuilder::normalizedForSearch(std::string_view text) {
    return HistorySearchText::folded(text);
}

HistoryPage HistoryPageBuilder::build(std::string_view query, std::int64_t offset, HistoryArchiveIndex& index,
                                      const std::filesystem::path& directory) const {
    concurrency::throwIfCancelled();
    const std::string needle = normalizedForSearch(query);
    // A query that folds to an empty string lists everything; for example, "" goes to buildAll.
    return needle.empty() ? buildAll(offset, index, directory) : buildSearch(needle, offset, index, directory);
}

// A positive offset is applied by the index on the first batch only; later batches, and all
// batches when offset ≤ 0, continue by keyset after the cursor. Rows with missing files are
// dropped and do not count toward the 50.
HistoryPage HistoryPageBuilder::buildAll(std::int64_t offset, HistoryArchiveIndex& index,
                                         const std::filesystem::path& directory) const {
    bool offsetQuery = offset > 0;
    std::optional<HistoryEntryMetadata> cursor;
    HistoryPage page;
    for (;;) {
        const auto batch = offsetQuery ? index.page(offset, kBatchRows) : index.keysetPage(cursor);
        if (batch.empty()) {
            return page;
        }
        // The cursor moves before the rows are read, so the next batch continues past this one
        // even when every row in it is missing.
        cursor = batch.back();
        for (const auto& row : batch) {
            concurrency::throwIfCancelled();
            const auto entry = readPageEntry(boundary_, row, directory);
            if (!entry) {
                continue;
            }
            // This check comes after the file was found, so hasMore is set only when a 51st row
            // with a readable file exists. That row is read but not added.
            if (page.rows.size() == HistoryPage::kMaximumRows) {
                page.hasMore = true;
                return page;
            }
            page.rows.push_back(pageRowOf(row, *entry, false));
        }
        concurrency::throwIfCancelled();
        // After the first batch, paging switches from offset to keyset.
        offsetQuery = false;
    }
}

// The index holds every entry's folded texts, so matching walks the index alone; entry files are read only for the
// rows that go on the page (and the one after it), and for rows written without texts, whose texts are then kept.
HistoryPage HistoryPageBuilder::buildSearch(const std::string& needle, std::int64_t offset, HistoryArchiveIndex& index,
                                            const std::filesystem::path& directory) const {
    // Counts matching rows passed over for the offset. A row the index already knows matches is
    // counted without its file being read. A row without stored texts counts only if its file
    // exists and matches.
    std::int64_t skipped = 0;
    std::optional<HistoryEntryMetadata> cursor;
    HistoryPage page;
    for (;;) {
        const auto batch = index.searchCandidates(needle, cursor);
        if (batch.empty()) {
            return page;
        }
        cursor = batch.back().metadata;
        for (const auto& candidate : batch) {
            concurrency::throwIfCancelled();
            const auto& row = candidate.metadata;
            std::optional<DictationHistoryEntry> entry;
            // nullopt marks a row the index holds no texts for. Its file is read, its texts are
            // folded and stored back, and the match is decided here.
            std::optional<bool> transcriptMatches = candidate.transcriptMatches;
            if (!transcriptMatches) {
                entry = readPageEntry(boundary_, row, directory);
                if (!entry) {
                    continue;
                }
                const auto search = HistorySearchText::of(*entry);
                rememberSearchText(index, row.id, search);
                if (!search.matches(needle)) {
                    continue;
                }
                transcriptMatches = search.transcriptMatches(needle);
            }
            // For rows the index already matched, skipping happens before any file read, so rows
            // before the offset cost no I/O.
            if (skipped < offset) {
                ++skipped;
                continue;
            }
            if (!entry) {
                entry = readPageEntry(boundary_, row, directory);
                if (!entry) {
                    continue;
                }
            }
            if (page.rows.size() == HistoryPage::kMaximumRows) {
                page.hasMore = true;
                return page;
            }
            // The row is flagged when it matched but its transcript did not, so the match came
            // through the original text.
            page.rows.push_back(pageRowOf(row, *entry, !*transcriptMatches));
        }
        concurrency::throwIfCancelled();
    }
}

// Only HistoryArchiveIndexFailure is swallowed; any other exception still ends the page build.
void HistoryPageBuilder::rememberSearchText(HistoryArchiveIndex& index, const platform::Uuid& id,
                                            const HistorySearchText& search) {
    try {
        index.rememberSearchText(id, search);
    } catch (const HistoryArchiveIndexFailure&) {
        // Only a shortcut for later searches: without it the row's file is read again next time.
    }
}

} // namespace orvane
