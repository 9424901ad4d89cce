/*
 * Reads a small file whole through one descriptor. The file is accepted only if an fstat before
 * reading shows a regular 0600 file of the current user within the size bound, the bytes read
 * match that size exactly, and an fstat after reading shows the same version. readExactly and
 * atEndOfFile retry interrupted reads, and sameFileVersion compares the two stat results.
 */
#include "shared/PrivateFileRead.h"

#include "shared/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

bool sameFileVersion(const struct stat& before, const struct stat& after) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino && before.st_size == after.st_size &&
           before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec && before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

bool readExactly(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A short read continues from where it stopped. EINTR retries, and an end of file or an
        // error before size bytes fails the whole read.
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool atEndOfFile(int fd) {
    char extra = 0;
    for (;;) {
        // Reads one byte past the expected size. Only a clean end of file (0) passes, so a file
        // that grew after the first fstat is refused.
        const ssize_t n = ::read(fd, &extra, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 0;
    }
}

} // namespace

std::optional<std::string> readPrivateFileAt(int directory, const std::filesystem::path& name, std::size_t maxBytes) {
    // O_NONBLOCK: a FIFO planted under the name would otherwise block the open until some writer appears. It changes
    // nothing for the regular file that is the only thing accepted.
    UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0)
        return std::nullopt;
    // The & 07777 drops the file-type bits, so setuid, setgid or sticky bits also fail the 0600
    // test. A size of 0 is refused, so success never yields an empty string.
    if (!S_ISREG(before.st_mode) || before.st_uid != ::getuid() || (before.st_mode & 07777) != 0600 ||
        before.st_size < 1 || static_cast<std::uintmax_t>(before.st_size) > maxBytes)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(before.st_size), '\0');
    if (!readExactly(fd.get(), bytes.data(), bytes.size()) || !atEndOfFile(fd.get()))
        return std::nullopt;
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0 || !sameFileVersion(before, after))
        return std::nullopt;
    return bytes;
}

std::optional<std::string> readPrivateFile(const std::filesystem::path& path, std::size_t maxBytes) {
    return readPrivateFileAt(AT_FDCWD, path, maxBytes);
}

} // namespace orvane
