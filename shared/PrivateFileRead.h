#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// Reads a small private file whole, or gives none: the file must be a regular file (never followed through a symbolic
// link) of the current user with permission bits exactly 0600, hold 1 to `maxBytes` bytes, and stay unchanged while
// it is read (same device, inode, size, modification and status-change times before and after, nothing beyond the
// size). The name is resolved relative to `directory` (a descriptor, or AT_FDCWD for a path). Never says why.
std::optional<std::string> readPrivateFileAt(int directory, const std::filesystem::path& name, std::size_t maxBytes);
std::optional<std::string> readPrivateFile(const std::filesystem::path& path, std::size_t maxBytes);

} // namespace orvane
