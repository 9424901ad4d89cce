/*
 * Works out the data and temporary folders from XDG variables and wraps Linux calls for
 * non-replacing renames, read-only checks and path resolution. The default constructor reads the
 * environment once; the test constructor takes folders directly and uses the given temporary
 * folder as the parent of orvane-<uid>. temporary_ keeps the folder as configured and
 * resolvedTemporary_ its realpath, and canonicalTemporaryPath rewrites paths under the first into
 * paths under the second.
 */
#include "platform/linux/LinuxFileSystem.h"

#include "platform/PrivateUserFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvane::platform::linux_host {

namespace {

// An unset or relative value both become empty, so callers only see absolute paths.
std::filesystem::path absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return {};
    return std::filesystem::path(value);
}

// Keeps a lone root: /tmp// gives /tmp, / stays /. A trailing slash would add an empty last
// element that breaks the element-wise match in canonicalTemporaryPath.
std::filesystem::path withoutTrailingSeparator(std::filesystem::path path) {
    auto text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Falls back to the path unchanged when realpath fails, e.g. for a folder not yet created.
std::filesystem::path resolve(const std::filesystem::path& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return path;
    return buffer;
}

} // namespace

LinuxFileSystem::LinuxFileSystem() {
    // XDG_DATA_HOME wins, then HOME/.local/share; with neither absolute, no application support
    // folder is listed.
    auto data = absoluteVariable("XDG_DATA_HOME");
    if (data.empty()) {
        auto home = absoluteVariable("HOME");
        if (!home.empty())
            data = home / ".local" / "share";
    }
    if (!data.empty())
        applicationSupport_.push_back(withoutTrailingSeparator(data));
    auto temporary = absoluteVariable("TMPDIR");
    temporary_ = withoutTrailingSeparator(temporary.empty() ? std::filesystem::path("/tmp") : temporary);
    resolvedTemporary_ = resolve(temporary_);
    if (auto runtime = absoluteVariable("XDG_RUNTIME_DIR"); !runtime.empty())
        runtime_ = withoutTrailingSeparator(runtime);
    // Not $TMPDIR: the fallback must be a place every copy of the application of this user agrees on.
    sharedTemporary_ = "/tmp";
}

// sharedTemporary_ copies temporary_ after trailing slashes are stripped, which works because
// members initialise in declaration order and temporary_ comes first.
LinuxFileSystem::LinuxFileSystem(std::vector<std::filesystem::path> applicationSupport, std::filesystem::path temporary,
                                 std::optional<std::filesystem::path> runtime)
    : applicationSupport_(std::move(applicationSupport)), temporary_(withoutTrailingSeparator(std::move(temporary))),
      resolvedTemporary_(resolve(temporary_)), runtime_(std::move(runtime)), sharedTemporary_(temporary_) {}

std::expected<std::filesystem::path, int> LinuxFileSystem::userTemporaryDirectory() const {
    // The runtime folder is used only when accepted; otherwise orvane-<euid> under
    // sharedTemporary_ is checked, e.g. /tmp/orvane-1000, and its error returned.
    if (runtime_ && acceptPrivateUserFolder(*runtime_, false))
        return *runtime_;
    auto folder = sharedTemporary_ / ("orvane-" + std::to_string(::geteuid()));
    if (auto accepted = acceptPrivateUserFolder(folder, true); !accepted)
        return std::unexpected(accepted.error());
    return folder;
}

std::filesystem::path LinuxFileSystem::canonicalTemporaryPath(const std::filesystem::path& path) const {
    if (resolvedTemporary_ == temporary_)
        return path;
    // With TMPDIR=/tmp/link resolving to /var/real, /tmp/link/a/b.txt becomes /var/real/a/b.txt; a
    // path not under temporary_ comes back unchanged.
    auto [pathIt, tempIt] = std::mismatch(path.begin(), path.end(), temporary_.begin(), temporary_.end());
    if (tempIt != temporary_.end())
        return path;
    auto result = resolvedTemporary_;
    for (; pathIt != path.end(); ++pathIt)
        result /= *pathIt;
    return result;
}

std::expected<void, int> LinuxFileSystem::renameExclusive(int fromDirectory, const std::string& fromName,
                                                          int toDirectory, const std::string& toName) {
    if (::renameat2(fromDirectory, fromName.c_str(), toDirectory, toName.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    // Only EINVAL or ENOSYS lead to the fallback; EEXIST and other errors are returned as they
    // are.
    if (error != EINVAL && error != ENOSYS)
        return std::unexpected(error);
    // File systems without RENAME_NOREPLACE: a hard link never replaces, then the old name goes. Regular files only.
    if (::linkat(fromDirectory, fromName.c_str(), toDirectory, toName.c_str(), 0) != 0)
        return std::unexpected(errno);
    // If the old name cannot be removed, the new link is removed again so the file is not left
    // under both names.
    if (::unlinkat(fromDirectory, fromName.c_str(), 0) != 0) {
        int unlinkError = errno;
        ::unlinkat(toDirectory, toName.c_str(), 0);
        return std::unexpected(unlinkError);
    }
    return {};
}

std::optional<bool> LinuxFileSystem::isReadOnlyVolume(int descriptor) const {
    struct statvfs status {};
    if (::fstatvfs(descriptor, &status) != 0)
        return std::nullopt;
    return (status.f_flag & ST_RDONLY) != 0;
}

std::optional<bool> LinuxFileSystem::isReadOnlyVolume(const std::filesystem::path& path) const {
    // Opening read-only also works for folders, so either can be checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto result = isReadOnlyVolume(fd);
    ::close(fd);
    return result;
}

std::expected<std::filesystem::path, int> LinuxFileSystem::realPath(const std::filesystem::path& path) const {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::unexpected(errno);
    return std::filesystem::path(buffer);
}

} // namespace orvane::platform::linux_host
