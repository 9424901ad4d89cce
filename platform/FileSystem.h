#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// The few file-system services that differ per platform. Everything else about files is plain POSIX (openat, fstat,
// renameat, fsync …) in the code that needs it, on real directories. Failures carry the errno of the failing call.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The user-domain application-support folders, best first. May be empty; nothing is created.
    virtual std::vector<std::filesystem::path> applicationSupportDirectories() const = 0;
    // The per-user temporary folder (no trailing separator).
    virtual std::filesystem::path temporaryDirectory() const = 0;
    // The spelling of `path` under which the temporary folder's paths compare equal to their resolved form, so that a
    // component-wise containment test does not trip over a symbolic link at the top of the temporary tree. Paths
    // outside the temporary tree are returned unchanged. Purely textual; touches no disk: the folder's own links are
    // resolved once, when the port is set up.
    virtual std::filesystem::path canonicalTemporaryPath(const std::filesystem::path& path) const = 0;
    // The user's own temporary folder, for files other users must neither read nor plant (instance leases, the launch
    // trace): the platform's per-user runtime folder when it is a folder of this user with mode 0700, else a folder
    // "orvane-<uid>" in the shared temporary folder, created with mode 0700 when missing and accepted only when it is
    // a folder (not a symbolic link) of this user with mode 0700. The errno of the failing step otherwise (EACCES for
    // a folder of the wrong owner or mode, ENOTDIR for anything that is not a folder).
    [[nodiscard]] virtual std::expected<std::filesystem::path, int> userTemporaryDirectory() const = 0;

    // Renames `fromName` in `fromDirectory` to `toName` in `toDirectory` without ever replacing an existing item: an
    // existing destination fails with EEXIST and both stay as they were. Directory descriptors may be AT_FDCWD.
    [[nodiscard]] virtual std::expected<void, int> renameExclusive(int fromDirectory, const std::string& fromName,
                                                                   int toDirectory, const std::string& toName) = 0;

    // Whether the volume holding the open file is mounted read-only; none when its status cannot be read.
    virtual std::optional<bool> isReadOnlyVolume(int descriptor) const = 0;
    // The same for a path (opened read-only, then examined); none when it cannot be opened or examined.
    virtual std::optional<bool> isReadOnlyVolume(const std::filesystem::path& path) const = 0;

    // The path with every symbolic link and relative component resolved; the errno of realpath on failure.
    [[nodiscard]] virtual std::expected<std::filesystem::path, int>
    realPath(const std::filesystem::path& path) const = 0;
};

} // namespace orvane::platform
