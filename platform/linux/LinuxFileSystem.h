#pragma once

#include "platform/FileSystem.h"

namespace orvane::platform::linux_host {

// XDG folders: application support is $XDG_DATA_HOME (or ~/.local/share), the temporary folder $TMPDIR (or /tmp), the
// user's temporary folder $XDG_RUNTIME_DIR when it is private, else /tmp/orvane-<uid>.
class LinuxFileSystem final : public FileSystem {
public:
    LinuxFileSystem();
    // Explicit folders (tests). The user's temporary folder is `runtime` when given and private, else
    // "orvane-<uid>" in `temporary`.
    LinuxFileSystem(std::vector<std::filesystem::path> applicationSupport, std::filesystem::path temporary,
                    std::optional<std::filesystem::path> runtime = std::nullopt);

    std::vector<std::filesystem::path> applicationSupportDirectories() const override { return applicationSupport_; }
    std::filesystem::path temporaryDirectory() const override { return temporary_; }
    std::filesystem::path canonicalTemporaryPath(const std::filesystem::path& path) const override;
    [[nodiscard]] std::expected<std::filesystem::path, int> userTemporaryDirectory() const override;
    [[nodiscard]] std::expected<void, int> renameExclusive(int fromDirectory, const std::string& fromName,
                                                           int toDirectory, const std::string& toName) override;
    std::optional<bool> isReadOnlyVolume(int descriptor) const override;
    std::optional<bool> isReadOnlyVolume(const std::filesystem::path& path) const override;
    [[nodiscard]] std::expected<std::filesystem::path, int> realPath(const std::filesystem::path& path) const override;

private:
    std::vector<std::filesystem::path> applicationSupport_;
    std::filesystem::path temporary_;
    std::filesystem::path resolvedTemporary_;
    std::optional<std::filesystem::path> runtime_;
    // The shared folder that holds "orvane-<uid>" when the runtime folder cannot be used.
    std::filesystem::path sharedTemporary_;
};

} // namespace orvane::platform::linux_host
