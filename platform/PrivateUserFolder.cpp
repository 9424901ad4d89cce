/*
 * Checks, and on request creates, a folder that only the effective user may use.
 */
#include "platform/PrivateUserFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {

std::expected<void, int> acceptPrivateUserFolder(const std::filesystem::path& folder, bool create) {
    // EEXIST is let through, so an existing folder goes on to the same checks as a newly made one.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno);
    struct ::stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        return std::unexpected(errno);
    if (!S_ISDIR(status.st_mode))
        return std::unexpected(ENOTDIR);
    if (status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700)
        return std::unexpected(EACCES);
    return {};
}

} // namespace orvane::platform
