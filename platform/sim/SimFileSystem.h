#pragma once

#include "platform/FileSystem.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane::platform::sim {

// The platform file-system bits over a real directory tree (tests use a temporary directory as `root`): the
// application-support and temporary folders live under it, exclusive rename and realpath are the real calls. A test
// can mark folders read-only or of unknown status, and make the next exclusive renames fail.
class SimFileSystem final : public FileSystem {
public:
    // Application support defaults to root/"Library/Application Support", the temporary folder to root/"tmp".
    // Nothing is created on disk. The temporary folder's symbolic links are resolved when the folder is set (one that
    // does not exist yet is taken as it is).
    explicit SimFileSystem(std::filesystem::path root);

    std::vector<std::filesystem::path> applicationSupportDirectories() const override;
    std::filesystem::path temporaryDirectory() const override;
    std::filesystem::path canonicalTemporaryPath(const std::filesystem::path& path) const override;
    // "orvane-<uid>" in the temporary folder (which is created when missing), with the real platform's checks.
    [[nodiscard]] std::expected<std::filesystem::path, int> userTemporaryDirectory() const override;
    [[nodiscard]] std::expected<void, int> renameExclusive(int fromDirectory, const std::string& fromName,
                                                           int toDirectory, const std::string& toName) override;
    std::optional<bool> isReadOnlyVolume(int descriptor) const override;
    std::optional<bool> isReadOnlyVolume(const std::filesystem::path& path) const override;
    [[nodiscard]] std::expected<std::filesystem::path, int> realPath(const std::filesystem::path& path) const override;

    const std::filesystem::path& root() const { return root_; }
    void setApplicationSupportDirectories(std::vector<std::filesystem::path> directories);
    void setTemporaryDirectory(std::filesystem::path directory);
    // Paths at or under `path` report this read-only state (none: the status cannot be read).
    void setVolumeReadOnly(std::filesystem::path path, std::optional<bool> readOnly);
    // The next exclusive rename fails with `error` and changes nothing.
    void failNextRename(int error);

private:
    std::optional<std::optional<bool>> scriptedReadOnly(const std::filesystem::path& path) const;

    const std::filesystem::path root_;
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> applicationSupport_;
    std::filesystem::path temporary_;
    std::filesystem::path resolvedTemporary_;
    std::map<std::filesystem::path, std::optional<bool>> readOnly_;
    std::vector<int> renameFailures_;
};

} // namespace orvane::platform::sim
