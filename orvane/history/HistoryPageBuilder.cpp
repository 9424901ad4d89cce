#include "orvane/history/HistoryPageBuilder.h"

#include "concurrency/Cancellation.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/DictationHistoryEntry.h"
#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/records/RecordJson.h"
#include "orvane/records/UnicodeText.h"

namespace orvane {

std::string HistoryPageBuilder::normalizedForSearch(std::string_view text) {
    std::string lowered = unicode::lowercased(text);
    static constexpr std::string_view kYo = "ё";
    static constexpr std::string_view kYe = "е";
    for (std::size_t at = lowered.find(kYo); at != std::string::npos; at = lowered.find(kYo, at + kYe.size())) {
        lowered.replace(at, kYo.size(), kYe);
    }
    return lowered;
}

HistoryPage HistoryPageBuilder::build(std::string_view query, std::int64_t offset, HistoryArchiveIndex& index,
                                      const std::filesystem::path& directory) const {
    const std::string needle = normalizedForSearch(query);
    const auto matches = [&](std::string_view text) {
        return normalizedForSearch(text).find(needle) != std::string::npos;
    };
    std::int64_t skipped = (offset >= 0 && needle.empty()) ? offset : 0;
    bool offsetQuery = needle.empty() && offset > 0;
    std::optional<HistoryEntryMetadata> cursor;
    HistoryPage page;
    concurrency::throwIfCancelled();
    for (;;) {
        const auto batch = offsetQuery ? index.page(offset, kBatchRows) : index.keysetPage(cursor);
        if (batch.empty()) {
            return page;
        }
        cursor = batch.back();
        for (const auto& row : batch) {
            concurrency::throwIfCancelled();
            DictationHistoryEntry entry;
            try {
                const std::string text = boundary_.readTextFile(directory / (row.id.upperString() + ".json"), directory,
                                                                kEntryFileReadLimit);
                auto decoded =
                    recordjson::decodeBytes<DictationHistoryEntry>(text, "DictationHistoryEntry", [](const Json& json) {
                        return DictationHistoryEntry::fromJson(json);
                    });
                if (!decoded) {
                    throw decoded.error();
                }
                if (decoded->id != row.id) {
                    throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit);
                }
                entry = std::move(*decoded);
            } catch (const PrivateFileBoundaryError& error) {
                if (error.isMissingItem()) {
                    continue; // a deleted or never written entry file: the row is left out
                }
                throw;
            }
            bool transcriptMatches = true;
            const auto original = entry.originalText();
            if (!needle.empty()) {
                transcriptMatches = matches(entry.transcript);
                if (!transcriptMatches && !(original && matches(*original))) {
                    continue;
                }
            }
            if (offset >= 0 && skipped < offset) {
                ++skipped;
                continue;
            }
            if (page.rows.size() == HistoryPage::kMaximumRows) {
                page.hasMore = true;
                return page;
            }
            page.rows.push_back({row, HistoryPageRow::previewOf(entry.transcript), original.has_value(),
                                 !needle.empty() && !transcriptMatches});
        }
        concurrency::throwIfCancelled();
        offsetQuery = false;
    }
}

} // namespace orvane
