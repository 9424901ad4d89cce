#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::platform::linux_host {

// Replaces `file` with `bytes` so that readers see the old or the new content, never a part: a temporary file in
// the same folder (created exclusively with mode `mode`, so it never has wider permissions), fsync, rename over the
// target, fsync of the folder. A symbolic link at the target is refused (ELOOP), never followed or replaced. On
// failure the temporary file is removed and the previous content stays. Returns the errno of the failing call.
[[nodiscard]] std::expected<void, int> writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                                           unsigned mode = 0600);
// The same for the file `name` of the open folder `directory`.
[[nodiscard]] std::expected<void, int> writeFileAtomicallyAt(int directory, const std::string& name,
                                                             std::string_view bytes, unsigned mode = 0600);

// The same, but only where nothing of that name exists yet: EEXIST otherwise, and what is there stays untouched, even
// when it appears while the new file is being written.
[[nodiscard]] std::expected<void, int> createFileAtomicallyAt(int directory, const std::string& name,
                                                              std::string_view bytes, unsigned mode = 0600);

// Whether `name` has the form of a temporary file that writeFileAtomically makes on its way to `target`.
bool isAtomicTemporaryOf(std::string_view name, std::string_view target);

// Removes from the open folder what crashed atomic writes of `target` left behind: names of the temporary form that
// are regular files of this user last changed before `olderThan` (the start of the process, so no write still under
// way is touched). Links and other items of that form are left alone, never followed. The folder is synchronised
// when anything went. Returns how many were removed, or the errno of the failing call.
[[nodiscard]] std::expected<std::size_t, int>
removeLeftoverTemporaries(int directory, std::string_view target, std::chrono::system_clock::time_point olderThan);

// Reads a whole regular file without following a symbolic link; ENOENT when it does not exist, EFBIG past `limit`.
[[nodiscard]] std::expected<std::string, int> readRegularFile(const std::filesystem::path& file, std::size_t limit);
// Reads an open file from where it stands to its end; EFBIG past `limit`.
[[nodiscard]] std::expected<std::string, int> readToEnd(int fd, std::size_t limit);

} // namespace orvane::platform::linux_host
