#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

namespace orvane::platform::linux_host {

// Replaces `file` with `bytes` so that readers see the old or the new content, never a part: a temporary file in
// the same folder (mode `mode`, created exclusively), fsync, rename over the target, fsync of the folder. A
// symbolic link at the target is refused (ELOOP), never followed or replaced. On failure the temporary file is
// removed and the previous content stays. Returns the errno of the failing call.
std::expected<void, int> writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                             unsigned mode = 0600);

// Reads a whole regular file without following a symbolic link; ENOENT when it does not exist, EFBIG past `limit`.
std::expected<std::string, int> readRegularFile(const std::filesystem::path& file, std::size_t limit);

// Creates the folder chain with mode 0700 where missing.
std::expected<void, int> ensurePrivateDirectory(const std::filesystem::path& directory);

} // namespace orvane::platform::linux_host
