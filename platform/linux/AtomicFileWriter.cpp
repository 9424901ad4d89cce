#include "platform/linux/AtomicFileWriter.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvane::platform::linux_host {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string temporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    return "." + target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(device());
}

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

} // namespace

std::expected<void, int> writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
    auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    auto name = file.filename().string();
    if (name.empty() || name == "." || name == "..")
        return std::unexpected(EINVAL);
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return std::unexpected(errno);
    struct stat existing {};
    if (::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(existing.st_mode))
        return std::unexpected(S_ISLNK(existing.st_mode) ? ELOOP : EISDIR);

    auto temporary = temporaryName(name);
    Descriptor out(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.get() < 0)
        return std::unexpected(errno);
    auto abandon = [&](int error) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return std::unexpected(error);
    };
    if (!writeAll(out.get(), bytes))
        return abandon(errno ? errno : EIO);
    if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0)
        return abandon(errno);
    if (::close(out.release()) != 0)
        return abandon(errno);
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0)
        return abandon(errno);
    if (::fsync(dir.get()) != 0)
        return std::unexpected(errno);
    return {};
}

std::expected<std::string, int> readRegularFile(const std::filesystem::path& file, std::size_t limit) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return std::unexpected(errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return std::unexpected(errno);
    if (!S_ISREG(status.st_mode))
        return std::unexpected(EINVAL);
    if (static_cast<std::uint64_t>(status.st_size) > limit)
        return std::unexpected(EFBIG);
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        auto n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0)
            break;
        if (content.size() + static_cast<std::size_t>(n) > limit)
            return std::unexpected(EFBIG);
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

std::expected<void, int> ensurePrivateDirectory(const std::filesystem::path& directory) {
    std::filesystem::path current;
    for (const auto& part : directory) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(errno);
    }
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0)
        return std::unexpected(errno);
    if (!S_ISDIR(status.st_mode))
        return std::unexpected(ENOTDIR);
    return {};
}

} // namespace orvane::platform::linux_host
