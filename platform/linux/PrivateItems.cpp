/*
 * Opens folders and files that only this user may use. A folder path is walked one component at a
 * time with `openat`, making missing folders when asked. The folder reached, like an opened file,
 * is then checked through `fstat` on its descriptor for type and owner, and `fchmod` brings it to
 * its exact mode. Checking the descriptor rather than the path keeps the item checked and the item
 * returned the same.
 */
#include "platform/linux/PrivateItems.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvane::platform::linux_host {

namespace {

constexpr ::mode_t kDirectoryMode = 0700;
constexpr ::mode_t kFileMode = 0600;
// Only the nine rwx bits are compared, so the file-type, setuid, setgid and sticky bits never
// count as a wrong mode.
constexpr ::mode_t kPermissionBits = 0777;
constexpr int kPrivateItemsDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// `O_NOFOLLOW` makes a final link fail with `ELOOP` instead of opening its target, and
// `O_NONBLOCK` keeps the open of a FIFO from blocking before the type check refuses it.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::unexpected<PrivateItemError> failure(PrivateItemFault fault, int systemError = 0) {
    return std::unexpected(PrivateItemError{fault, systemError});
}

std::unexpected<PrivateItemError> systemFailure(int systemError) {
    // A zero errno becomes `EIO`, so a system fault always carries a real error number.
    return failure(PrivateItemFault::systemError, systemError != 0 ? systemError : EIO);
}

// Checks the open item against the rules and repairs its mode; `isRightType` tells a folder from a file.
[[nodiscard]] std::expected<void, PrivateItemError> keepRules(int fd, bool (*isRightType)(::mode_t), ::mode_t mode) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return systemFailure(errno);
    if (!isRightType(status.st_mode))
        return failure(PrivateItemFault::wrongType);
    if (status.st_uid != ::getuid())
        return failure(PrivateItemFault::wrongOwner);
    if ((status.st_mode & kPermissionBits) == mode)
        return {};
    // `fchmod` and a fresh `fstat` confirm that the mode took. Any of the three steps failing is
    // reported as `insecurePermissions`, not as a system error.
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &status) != 0 || (status.st_mode & kPermissionBits) != mode)
        return failure(PrivateItemFault::insecurePermissions);
    return {};
}

bool isDirectory(::mode_t mode) {
    return S_ISDIR(mode);
}

bool isRegularFile(::mode_t mode) {
    return S_ISREG(mode);
}

// One step of the walk; a missing folder is made when asked, and its parent synchronised so the new entry survives
// a crash (the folder itself is synchronised by whoever writes into it).
[[nodiscard]] std::expected<ScopedDescriptor, PrivateItemError> openStep(int parent, const std::string& name,
                                                                         bool create) {
    ScopedDescriptor next(::openat(parent, name.c_str(), kPrivateItemsDirectoryFlags));
    if (next)
        return next;
    // Only a missing folder is made. Any other open failure, or a missing folder without `create`,
    // returns its errno.
    if (errno != ENOENT || !create)
        return systemFailure(errno);
    if (::mkdirat(parent, name.c_str(), kDirectoryMode) == 0) {
        if (::fsync(parent) != 0)
            return systemFailure(errno);
    } else if (errno != EEXIST) {
        return systemFailure(errno);
    }
    next = ScopedDescriptor(::openat(parent, name.c_str(), kPrivateItemsDirectoryFlags));
    if (!next)
        return systemFailure(errno);
    return next;
}

} // namespace

bool PrivateItemError::isMissing() const {
    return fault == PrivateItemFault::systemError && systemError == ENOENT;
}

std::string PrivateItemError::describe() const {
    switch (fault) {
    case PrivateItemFault::systemError:
        return std::strerror(systemError);
    case PrivateItemFault::wrongOwner:
        return "belongs to another user";
    case PrivateItemFault::wrongType:
        return "not the kind of item expected";
    case PrivateItemFault::insecurePermissions:
        return "open to other users and cannot be made private";
    }
    return "unknown fault";
}

std::expected<ScopedDescriptor, PrivateItemError> openPrivateDirectory(const std::filesystem::path& directory,
                                                                       bool create) {
    if (directory.empty())
        return systemFailure(ENOENT);
    // The walk starts at the root for an absolute path, otherwise at the working folder.
    // `relative_path` drops the root, so each component is opened under the previous one.
    ScopedDescriptor current(::open(directory.is_absolute() ? "/" : ".", kPrivateItemsDirectoryFlags));
    if (!current)
        return systemFailure(errno);
    for (const auto& component : directory.relative_path()) {
        const std::string name = component.string();
        // Empty names come from a trailing separator and "." stays in place. ".." is passed on to
        // `openat` like any name.
        if (name.empty() || name == ".")
            continue;
        auto next = openStep(current.get(), name, create);
        if (!next)
            return std::unexpected(next.error());
        current = std::move(*next);
    }
    // Only the folder reached is checked, so folders along the way may belong to anyone.
    if (auto kept = keepRules(current.get(), isDirectory, kDirectoryMode); !kept)
        return std::unexpected(kept.error());
    return current;
}

std::expected<ScopedDescriptor, PrivateItemError> openPrivateFile(int directory, const std::string& name) {
    ScopedDescriptor file(::openat(directory, name.c_str(), kFileFlags));
    if (!file) {
        if (errno == ELOOP)
            return failure(PrivateItemFault::wrongType);
        return systemFailure(errno);
    }
    if (auto kept = keepRules(file.get(), isRegularFile, kFileMode); !kept)
        return std::unexpected(kept.error());
    return file;
}

} // namespace orvane::platform::linux_host
