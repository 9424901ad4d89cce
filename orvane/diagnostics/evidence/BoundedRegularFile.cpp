#include "orvane/diagnostics/evidence/BoundedRegularFile.h"

#include "orvane/foundation/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

// One read request of `size` bytes, resumed only when a signal interrupts it. Returns the bytes read, or -1.
::ssize_t readOnce(int descriptor, std::uint8_t* buffer, std::size_t size) {
    ::ssize_t count = 0;
    do {
        count = ::read(descriptor, buffer, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

} // namespace

std::optional<std::vector<std::uint8_t>> readBoundedRegularFile(const std::filesystem::path& file,
                                                                std::size_t maximumBytes) {
    const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        return std::nullopt;
    }
    struct ::stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::uintmax_t>(status.st_size) > maximumBytes) {
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // One byte more than the size, so a file that grew since fstat shows up as a longer read.
    std::vector<std::uint8_t> bytes(size + 1);
    const ::ssize_t count = readOnce(descriptor.get(), bytes.data(), bytes.size());
    if (count < 0 || static_cast<std::size_t>(count) != size) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

} // namespace orvane
