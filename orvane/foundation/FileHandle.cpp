/*
 * Wraps POSIX read, write, lseek, ftruncate and fsync on the owned descriptor. Reads retry after a
 * signal interrupts them, and so do writes; any other failure becomes
 * PrivateFileBoundaryError::ioFailure. readToEnd builds on read, taking chunks of at most 64 KiB
 * and refusing data that runs past its limit.
 */
#include "orvane/foundation/FileHandle.h"

#include "orvane/foundation/PrivateFileBoundaryError.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace orvane {
namespace {

constexpr std::size_t kChunk = 65'536;

[[noreturn]] void throwErrno() {
    // An errno of 0 is reported as EIO, so the error always carries a nonzero code.
    throw PrivateFileBoundaryError::ioFailure(errno != 0 ? errno : EIO);
}

} // namespace

std::vector<std::uint8_t> FileHandle::read(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    // Loops because one read may return fewer bytes than asked; a zero return is end of file, and
    // the vector is then shrunk to what arrived.
    while (filled < count) {
        const ssize_t n = ::read(descriptor_.get(), bytes.data() + filled, count - filled);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno();
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

std::vector<std::uint8_t> FileHandle::readToEnd(std::size_t limit) {
    std::vector<std::uint8_t> bytes;
    for (;;) {
        // With limit 10, the first read asks for 11 bytes. A 10-byte file yields 10, which fits;
        // the next pass has 0 remaining and asks for 1 byte, gets none and returns. An 11-byte
        // file yields 11, which is more than 10, and throws resourceLimit.
        const std::size_t remaining = limit - bytes.size();
        // One byte more than may still fit tells a file that ends exactly at the limit from one that goes on.
        std::vector<std::uint8_t> chunk = read(std::min(remaining, kChunk - 1) + 1);
        if (chunk.empty()) {
            return bytes;
        }
        if (chunk.size() > remaining) {
            throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit);
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
}

void FileHandle::writeAll(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // Cleared so that a write returning 0 without setting errno reaches throwErrno with errno
        // 0, which it reports as EIO.
        errno = 0;
        const ssize_t n = ::write(descriptor_.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throwErrno();
        }
        written += static_cast<std::size_t>(n);
    }
}

std::uint64_t FileHandle::offset() const {
    const off_t position = ::lseek(descriptor_.get(), 0, SEEK_CUR);
    if (position < 0) {
        throwErrno();
    }
    return static_cast<std::uint64_t>(position);
}

void FileHandle::seek(std::uint64_t offset) {
    if (::lseek(descriptor_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        throwErrno();
    }
}

std::uint64_t FileHandle::seekToEnd() {
    const off_t position = ::lseek(descriptor_.get(), 0, SEEK_END);
    if (position < 0) {
        throwErrno();
    }
    return static_cast<std::uint64_t>(position);
}

void FileHandle::truncate(std::uint64_t size) {
    if (::ftruncate(descriptor_.get(), static_cast<off_t>(size)) != 0) {
        throwErrno();
    }
}

void FileHandle::synchronize() {
    if (::fsync(descriptor_.get()) != 0) {
        throwErrno();
    }
}

} // namespace orvane
