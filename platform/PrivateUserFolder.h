#pragma once

#include <expected>
#include <filesystem>

namespace orvane::platform {

// Accepts `folder` as this user's private folder: by lstat a folder (never a symbolic link), owned by the effective
// user, with permission bits exactly 0700. With `create`, a missing folder is made with mode 0700 first (its parent
// must exist). The errno of the failing step otherwise: EACCES for the wrong owner or mode, ENOTDIR for an item that is
// not a folder. Used by the file-system ports for the user's temporary folder.
[[nodiscard]] std::expected<void, int> acceptPrivateUserFolder(const std::filesystem::path& folder, bool create);

} // namespace orvane::platform
