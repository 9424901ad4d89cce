/*
 * Creates and locks the per-bundle lease file: lock opens it, checks ownership and mode on the
 * open descriptor, then tries a non-blocking exclusive flock, and the lease's destructor closes
 * the descriptor to release it.
 */
#include "orvane/shell/runtime/AppInstanceLease.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

bool isPrivateLeaseFile(int descriptor) {
    // Checks the opened descriptor rather than the path, so the file judged is the one that gets
    // locked.
    struct ::stat status {};
    return ::fstat(descriptor, &status) == 0 && status.st_uid == ::geteuid() && status.st_nlink == 1 &&
           S_ISREG(status.st_mode) && (status.st_mode & 077) == 0;
}

} // namespace

AppInstanceLease::~AppInstanceLease() {
    ::close(descriptor_);
}

AppInstanceLease::LockResult AppInstanceLease::lock(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return {Outcome::unavailable, nullptr};
    if (!isPrivateLeaseFile(descriptor)) {
        ::close(descriptor);
        return {Outcome::unavailable, nullptr};
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        return {Outcome::acquired, std::make_unique<AppInstanceLease>(descriptor)};
    const int error = errno;
    ::close(descriptor);
    // Would-block means another process holds the lock; any other error counts as unavailable.
    return {error == EWOULDBLOCK ? Outcome::held : Outcome::unavailable, nullptr};
}

} // namespace orvane
