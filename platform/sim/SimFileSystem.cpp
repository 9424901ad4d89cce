/*
 * Implements the simulated file system over real disk paths. Folder locations and scripted faults
 * are held under one mutex, while exclusive rename, realpath and volume status use the real system
 * calls. A scripted read-only state is found by path prefix, with the most specific folder
 * winning, before any real status is read. Queued rename errors are used one per call, in order,
 * before the real rename is tried. Temporary paths are respelled with the temporary folder's
 * resolved location, which is recomputed whenever the folder is set.
 */
#include "platform/sim/SimFileSystem.h"

#include "platform/PrivateUserFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvane::platform::sim {

namespace {

// Compares normalised components lexically, without following links: "/a/b/c" and "/a/b" are
// within "/a/b", but "/a/bc" is not.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& base) {
    auto p = path.lexically_normal();
    auto b = base.lexically_normal();
    auto [pathEnd, baseEnd] = std::mismatch(p.begin(), p.end(), b.begin(), b.end());
    (void)pathEnd;
    // A trailing empty component ("dir/") in the base still counts as containing.
    return baseEnd == b.end() || (std::next(baseEnd) == b.end() && baseEnd->empty());
}

// Strips trailing slashes but keeps a lone "/": "/tmp//" becomes "/tmp". Without this, "/tmp/"
// would end in an empty component that no path under it shares, so canonicalTemporaryPath would
// never match.
std::filesystem::path withoutTrailingSeparator(std::filesystem::path path) {
    auto text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The folder with its symbolic links resolved, as far as the disk tells now; unchanged when it cannot be resolved.
std::filesystem::path resolvedOrSame(const std::filesystem::path& path) {
    // realpath fails for a folder that does not exist yet; that folder is then kept as given.
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return path;
    return buffer;
}

} // namespace

// Resolves the temporary folder only once here, so a link placed there later is followed only
// after setTemporaryDirectory is called.
SimFileSystem::SimFileSystem(std::filesystem::path root)
    : root_(std::move(root)), applicationSupport_{root_ / "Library" / "Application Support"}, temporary_(root_ / "tmp"),
      resolvedTemporary_(resolvedOrSame(temporary_)) {}

std::vector<std::filesystem::path> SimFileSystem::applicationSupportDirectories() const {
    std::lock_guard lock(mutex_);
    return applicationSupport_;
}

std::filesystem::path SimFileSystem::temporaryDirectory() const {
    std::lock_guard lock(mutex_);
    return temporary_;
}

// Creates the temporary folder and its parents first and returns that error code on failure. The
// error of acceptPrivateUserFolder for "orvane-<euid>" is passed on unchanged.
std::expected<std::filesystem::path, int> SimFileSystem::userTemporaryDirectory() const {
    const auto temporary = temporaryDirectory();
    std::error_code error;
    std::filesystem::create_directories(temporary, error);
    if (error)
        return std::unexpected(error.value());
    auto folder = temporary / ("orvane-" + std::to_string(::geteuid()));
    if (auto accepted = acceptPrivateUserFolder(folder, true); !accepted)
        return std::unexpected(accepted.error());
    return folder;
}

// The same respelling as the real platform's: the simulated folders are real directories, and a test may put a link
// at the top of the temporary one.
std::filesystem::path SimFileSystem::canonicalTemporaryPath(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    // Equal when the folder has no link above it, or when it could not be resolved: there is
    // nothing to respell.
    if (resolvedTemporary_ == temporary_)
        return path;
    // Respells only paths that start with every component of the temporary folder. If "/r/tmp"
    // resolves to "/p/r/tmp", then "/r/tmp/a" becomes "/p/r/tmp/a", while "/r/other" is returned
    // unchanged.
    auto [pathIt, tempIt] = std::mismatch(path.begin(), path.end(), temporary_.begin(), temporary_.end());
    if (tempIt != temporary_.end())
        return path;
    auto result = resolvedTemporary_;
    for (; pathIt != path.end(); ++pathIt)
        result /= *pathIt;
    return result;
}

std::expected<void, int> SimFileSystem::renameExclusive(int fromDirectory, const std::string& fromName, int toDirectory,
                                                        const std::string& toName) {
    {
        std::lock_guard lock(mutex_);
        // Takes scripted failures from the front, one per call, in the order failNextRename queued
        // them; the disk is not touched on that call.
        if (!renameFailures_.empty()) {
            int error = renameFailures_.front();
            renameFailures_.erase(renameFailures_.begin());
            return std::unexpected(error);
        }
    }
    // RENAME_NOREPLACE makes the call fail with errno instead of replacing an existing target.
    if (::renameat2(fromDirectory, fromName.c_str(), toDirectory, toName.c_str(), RENAME_NOREPLACE) != 0)
        return std::unexpected(errno);
    return {};
}

// The outer optional is empty when no scripted folder contains `path`; the inner one is empty when
// the folder is scripted as unreadable. The deepest folder wins, measured in components: with "/v"
// false and "/v/ro" true, "/v/ro/f" reads true and "/v/f" reads false.
std::optional<std::optional<bool>> SimFileSystem::scriptedReadOnly(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    std::optional<std::optional<bool>> found;
    std::size_t bestLength = 0;
    for (const auto& [base, state] : readOnly_) {
        auto length = std::distance(base.begin(), base.end());
        if (isWithin(path, base) && (!found || static_cast<std::size_t>(length) >= bestLength)) {
            found = state;
            bestLength = static_cast<std::size_t>(length);
        }
    }
    return found;
}

std::optional<bool> SimFileSystem::isReadOnlyVolume(int descriptor) const {
    // Gets the descriptor's path from the /proc link, so scripted states apply to descriptors too.
    // When the link cannot be read, or nothing is scripted for it, the real volume flags decide.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    std::error_code error;
    auto target = std::filesystem::read_symlink(link, error);
    if (!error)
        if (auto scripted = scriptedReadOnly(target))
            return *scripted;
    // Gives nullopt when the status cannot be read, otherwise true only when ST_RDONLY is set.
    struct statvfs status {};
    if (::fstatvfs(descriptor, &status) != 0)
        return std::nullopt;
    return (status.f_flag & ST_RDONLY) != 0;
}

std::optional<bool> SimFileSystem::isReadOnlyVolume(const std::filesystem::path& path) const {
    if (auto scripted = scriptedReadOnly(path))
        return *scripted;
    // Opened only to get a descriptor for fstatvfs and closed before the result is checked; a path
    // that cannot be opened gives nullopt.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct statvfs status {};
    int rc = ::fstatvfs(fd, &status);
    ::close(fd);
    if (rc != 0)
        return std::nullopt;
    return (status.f_flag & ST_RDONLY) != 0;
}

// Unlike resolvedOrSame, reports failure with errno instead of falling back to the given path.
std::expected<std::filesystem::path, int> SimFileSystem::realPath(const std::filesystem::path& path) const {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::unexpected(errno);
    return std::filesystem::path(buffer);
}

void SimFileSystem::setApplicationSupportDirectories(std::vector<std::filesystem::path> directories) {
    std::lock_guard lock(mutex_);
    applicationSupport_ = std::move(directories);
}

void SimFileSystem::setTemporaryDirectory(std::filesystem::path directory) {
    std::lock_guard lock(mutex_);
    // Resolves links again on every change, so a link created before this call is followed by
    // canonicalTemporaryPath.
    temporary_ = withoutTrailingSeparator(std::move(directory));
    resolvedTemporary_ = resolvedOrSame(temporary_);
}

void SimFileSystem::setVolumeReadOnly(std::filesystem::path path, std::optional<bool> readOnly) {
    std::lock_guard lock(mutex_);
    // Setting a path again replaces its earlier state; entries are only overwritten, never
    // removed.
    readOnly_[std::move(path)] = readOnly;
}

void SimFileSystem::failNextRename(int error) {
    std::lock_guard lock(mutex_);
    // Failures queue up: three calls make the next three exclusive renames fail, in order.
    renameFailures_.push_back(error);
}

} // namespace orvane::platform::sim
