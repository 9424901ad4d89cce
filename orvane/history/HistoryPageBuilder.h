#pragma once

#include "orvane/history/HistoryPage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {
class HistoryArchiveIndex;
class PrivateFileBoundary;
struct HistorySearchText;

// Builds one page of the history list from the index (order, metadata and the folded texts a search matches) and the
// entry files of the rows it shows (preview). Runs off the main thread, touches nothing of the store, and checks for
// cancellation before it starts, before every row and after every batch.
class HistoryPageBuilder {
public:
    static constexpr std::int64_t kBatchRows = 128;
    static constexpr std::size_t kEntryFileReadLimit = 262'144;

    explicit HistoryPageBuilder(const PrivateFileBoundary& boundary) : boundary_(boundary) {}

    HistoryPage build(std::string_view query, std::int64_t offset, HistoryArchiveIndex& index,
                      const std::filesystem::path& directory) const;

    // Lower-cased without a locale's rules, every "ё" read as "е": how both the search text and the texts it is
    // compared with are normalised.
    static std::string normalizedForSearch(std::string_view text);

private:
    HistoryPage buildAll(std::int64_t offset, HistoryArchiveIndex& index, const std::filesystem::path& directory) const;
    HistoryPage buildSearch(const std::string& needle, std::int64_t offset, HistoryArchiveIndex& index,
                            const std::filesystem::path& directory) const;
    static void rememberSearchText(HistoryArchiveIndex& index, const platform::Uuid& id,
                                   const HistorySearchText& search);

    const PrivateFileBoundary& boundary_;
};

} // namespace orvane
