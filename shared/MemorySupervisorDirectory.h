#pragma once

#include "shared/UniqueFd.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane {
namespace platform {
class FileSystem;
}

// The supervisor's folder inside the application's private folder, and the names in it. The helper writes the
// recovery receipt and its restart budget there; the application claims and removes the receipt at launch.
struct MemorySupervisorDirectory {
    static constexpr std::string_view kDirectoryName = "memory-supervisor";
    static constexpr std::string_view kReceiptFileName = "recovery-v1.json";
    static constexpr std::string_view kRestartBudgetFileName = "restart-budget-v1.txt";
    // A writer's temporary before it is linked to the receipt's name, and a receipt the application has claimed.
    static constexpr std::string_view kWriterTemporaryPrefix = ".recovery-";
    static constexpr std::string_view kClaimedTemporaryPrefix = ".consumed-";
    static constexpr std::string_view kTemporarySuffix = ".tmp";
    static constexpr std::size_t kMaximumEntries = 64;

    // The first application-support folder, the private folder of the bundle identifier's build channel, then
    // "memory-supervisor". None when there is no application-support folder or the identifier belongs to no channel.
    // Computes the path only; nothing is created or checked.
    static std::optional<std::filesystem::path> path(const platform::FileSystem& fileSystem,
                                                     std::string_view bundleIdentifier);

    // Opens the folder read-only without following a symbolic link and accepts it only as a folder of the current
    // user with permission bits exactly 0700; an invalid descriptor otherwise.
    static UniqueFd openVerified(const std::filesystem::path& directory);

    // ".recovery-" or ".consumed-", a lower-case UUID text, ".tmp".
    static std::string temporaryName(std::string_view prefix, std::string_view lowercaseUuid);
};

// Removes what an interrupted writer or reader left behind: every entry named ".recovery-…tmp" or ".consumed-…tmp"
// that is a regular file (not followed through a link) of the current user with mode 0600 and at most 2048 bytes.
// False when the folder cannot be listed, holds more than 64 entries (nothing is removed), or a matching entry fails
// a check or cannot be removed (the clean-up stops there). Other entries are left alone.
bool removeStaleReceiptTemporaries(int directory);

} // namespace orvane
