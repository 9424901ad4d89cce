/*
 * Writes files so that a name shows either the old content or the whole new content. It writes a
 * uniquely named temporary beside the target, syncs it, renames it over the target or hard-links
 * it to a free name, then syncs the folder. The temporary names that temporaryName makes are
 * recognised by isAtomicTemporaryOf, which lets removeLeftoverTemporaries clear what interrupted
 * writes left behind. The file also reads regular files whole under a byte limit, and every call
 * reports failure as the errno of the failing call.
 */
#include "platform/linux/AtomicFileWriter.h"

#include "platform/linux/ScopedDescriptor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform::linux_host {

namespace {

// temporaryName and isAtomicTemporaryOf must agree on this infix, or leftovers stop being
// recognised.
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// O_EXCL makes the open fail with EEXIST rather than reuse any entry already under that name, a
// link included.
constexpr int kTemporaryFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// "." + target + ".tmp-" + process id + "-" + counter + "-" + random number.
std::string temporaryName(const std::string& target) {
    // The counter separates concurrent writes within one process, the pid separates processes, and
    // the random number covers a reused pid; for target "a", pid 42 and counter 0 the name starts
    // ".a.tmp-42-0-".
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    return "." + target + std::string(kTemporaryInfix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
           "-" + std::to_string(device());
}

bool isNumber(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Loops over short writes and retries EINTR; a write returning 0 gives false with no error of its
// own, so the caller uses EIO when errno is 0.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::chrono::system_clock::time_point modificationTime(const struct stat& status) {
    const auto sinceEpoch =
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

struct DirectoryStreamCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

} // namespace

// A bare file name has an empty parent, so the current folder is used; one folder descriptor
// serves both the rename and the folder fsync.
std::expected<void, int> writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
    auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    ScopedDescriptor dir(::open(folder.c_str(), kDirectoryFlags));
    if (!dir)
        return std::unexpected(errno);
    return writeFileAtomicallyAt(dir.get(), file.filename().string(), bytes, mode);
}

namespace {

// Writes the whole content to a fresh temporary file beside `name` and makes it durable; its name.
std::expected<std::string, int> writeDurableTemporary(int directory, const std::string& name, std::string_view bytes,
                                                      unsigned mode) {
    auto temporary = temporaryName(name);
    ScopedDescriptor out(::openat(directory, temporary.c_str(), kTemporaryFlags, static_cast<::mode_t>(mode)));
    if (!out)
        return std::unexpected(errno);
    // errno is evaluated as the argument before unlinkat runs, so the reported error stays that of
    // the failing call.
    auto abandon = [&](int error) {
        ::unlinkat(directory, temporary.c_str(), 0);
        return std::unexpected(error);
    };
    // The umask may have taken bits of `mode` away; they come back before any byte is in the file.
    if (::fchmod(out.get(), mode) != 0)
        return abandon(errno);
    if (!writeAll(out.get(), bytes))
        return abandon(errno ? errno : EIO);
    // Syncing before the rename or link means that once the name reaches this file, its content is
    // already on disk.
    if (::fsync(out.get()) != 0)
        return abandon(errno);
    // close can still report a write error; release keeps ScopedDescriptor from closing the
    // descriptor a second time.
    if (::close(out.release()) != 0)
        return abandon(errno);
    return temporary;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

std::expected<void, int> writeFileAtomicallyAt(int directory, const std::string& name, std::string_view bytes,
                                               unsigned mode) {
    if (!isPlainName(name))
        return std::unexpected(EINVAL);
    struct stat existing {};
    // A missing target is simply created; a link gives ELOOP, and any other non-regular entry, a
    // FIFO included, gives EISDIR.
    if (::fstatat(directory, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(existing.st_mode))
        return std::unexpected(S_ISLNK(existing.st_mode) ? ELOOP : EISDIR);
    auto temporary = writeDurableTemporary(directory, name, bytes, mode);
    if (!temporary)
        return std::unexpected(temporary.error());
    // errno is saved before unlinkat can change it, and removing the temporary leaves the target
    // with its previous content.
    if (::renameat(directory, temporary->c_str(), directory, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(directory, temporary->c_str(), 0);
        return std::unexpected(error);
    }
    if (::fsync(directory) != 0)
        return std::unexpected(errno);
    return {};
}

std::expected<void, int> createFileAtomicallyAt(int directory, const std::string& name, std::string_view bytes,
                                                unsigned mode) {
    if (!isPlainName(name))
        return std::unexpected(EINVAL);
    auto temporary = writeDurableTemporary(directory, name, bytes, mode);
    if (!temporary)
        return std::unexpected(temporary.error());
    // A hard link never replaces: whatever took the name meanwhile stays, and the link fails with EEXIST.
    const int linked = ::linkat(directory, temporary->c_str(), directory, name.c_str(), 0);
    // Taken before unlinkat can overwrite it; the temporary goes either way, because after a
    // successful link the content stays reachable under name.
    const int error = errno;
    ::unlinkat(directory, temporary->c_str(), 0);
    if (linked != 0)
        return std::unexpected(error);
    if (::fsync(directory) != 0)
        return std::unexpected(errno);
    return {};
}

bool isAtomicTemporaryOf(std::string_view name, std::string_view target) {
    // substr yields fewer characters for a short name, so a name shorter than the target just
    // fails the comparison.
    if (!name.starts_with('.') || name.substr(1, target.size()) != target)
        return false;
    name.remove_prefix(1 + target.size());
    if (!name.starts_with(kTemporaryInfix))
        return false;
    name.remove_prefix(kTemporaryInfix.size());
    // process id, counter, random number
    for (int part = 0; part < 2; ++part) {
        auto dash = name.find('-');
        if (dash == std::string_view::npos || !isNumber(name.substr(0, dash)))
            return false;
        name.remove_prefix(dash + 1);
    }
    return isNumber(name);
}

std::expected<std::size_t, int> removeLeftoverTemporaries(int directory, std::string_view target,
                                                          std::chrono::system_clock::time_point olderThan) {
    // A descriptor of its own for the stream, whose reading moves the position the caller's descriptor shares.
    ScopedDescriptor listing(::openat(directory, ".", kDirectoryFlags));
    if (!listing)
        return std::unexpected(errno);
    // fdopendir takes over the descriptor only on success, so the release waits for the check; on
    // failure ScopedDescriptor still closes it.
    std::unique_ptr<DIR, DirectoryStreamCloser> stream(::fdopendir(listing.get()));
    if (!stream)
        return std::unexpected(errno);
    listing.release();

    std::size_t removed = 0;
    for (;;) {
        // readdir returns null both at the end and on error; clearing errno first tells them
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry) {
            if (errno != 0)
                return std::unexpected(errno);
            break;
        }
        if (!isAtomicTemporaryOf(entry->d_name, target))
            continue;
        struct stat status {};
        // An entry that vanished between listing and stat, or between stat and unlink, is skipped
        // rather than treated as a failure.
        if (::fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return std::unexpected(errno);
        }
        if (!S_ISREG(status.st_mode) || status.st_uid != ::getuid() || modificationTime(status) >= olderThan)
            continue;
        if (::unlinkat(directory, entry->d_name, 0) != 0) {
            if (errno == ENOENT)
                continue;
            return std::unexpected(errno);
        }
        ++removed;
    }
    if (removed > 0 && ::fsync(directory) != 0)
        return std::unexpected(errno);
    return removed;
}

std::expected<std::string, int> readRegularFile(const std::filesystem::path& file, std::size_t limit) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so fstat can reject it with
    // EINVAL; O_NOFOLLOW makes a link fail to open.
    ScopedDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return std::unexpected(errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return std::unexpected(errno);
    if (!S_ISREG(status.st_mode))
        return std::unexpected(EINVAL);
    return readToEnd(fd.get(), limit);
}

std::expected<std::string, int> readToEnd(int fd, std::size_t limit) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::unexpected(errno);
    // Only an early refusal: a file whose size reads as 0 still goes through the loop, whose own
    // check enforces the limit.
    if (status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) > limit)
        return std::unexpected(EFBIG);
    std::string content;
    content.reserve(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
    char buffer[65536];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0)
            break;
        // Content may reach the limit exactly; with limit 100, 90 bytes held and 20 more read, the
        // total of 110 gives EFBIG.
        if (content.size() + static_cast<std::size_t>(n) > limit)
            return std::unexpected(EFBIG);
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

} // namespace orvane::platform::linux_host
