/*
 * Creates a scratch file inside a per-user subfolder of the temporary folder and keeps descriptors
 * to both the folder and the file. create checks the name, openPrivateDirectory creates or opens
 * the folder and verifies its owner and mode, then the file is created exclusively. readAll reads
 * through the file descriptor, and remove unlinks by name relative to the folder descriptor, so
 * neither re-resolves the full path. remove runs once; the destructor calls it.
 */
#include "orvane/capture/PrivateTemporaryFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

[[noreturn]] void fail(int errorNumber, const std::string& what) {
    throw PrivateTemporaryFileError(errorNumber, what + ": " + std::strerror(errorNumber));
}

FileDescriptor openPrivateDirectory(const std::filesystem::path& temporaryDirectory, const std::string& name) {
    FileDescriptor parent(::open(temporaryDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        fail(errno, "cannot open the temporary folder " + temporaryDirectory.string());
    }
    // EEXIST is accepted so a folder from an earlier run is reused; its owner and mode are checked
    // below instead.
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(errno, "cannot create the private temporary folder " + name);
    }
    // O_NOFOLLOW makes a symbolic link put in the folder's place fail to open.
    FileDescriptor directory(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory) {
        fail(errno, "cannot open the private temporary folder " + name);
    }
    struct stat status {};
    // fstat on the open descriptor checks the very folder that was opened, not whatever the name
    // points to later.
    if (::fstat(directory.get(), &status) != 0) {
        fail(errno, "cannot examine the private temporary folder " + name);
    }
    // Any group or other permission bit refuses the folder: mode 0755 gives 0755 & 077 = 055,
    // which is not 0.
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        fail(EPERM, "the temporary folder " + name + " belongs to someone else or is open to others");
    }
    return directory;
}

} // namespace

PrivateTemporaryFile PrivateTemporaryFile::create(const std::filesystem::path& temporaryDirectory,
                                                  const std::string& name) {
    // Only a single path component is accepted, so the file cannot land outside the private
    // folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        fail(EINVAL, "invalid temporary file name");
    }
    // The folder name carries the effective uid, e.g. uid 501 gives "orvane-501".
    const std::string folderName = "orvane-" + std::to_string(::geteuid());
    FileDescriptor directory = openPrivateDirectory(temporaryDirectory, folderName);
    FileDescriptor file(
        ::openat(directory.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
        fail(errno, "cannot create the temporary file " + name);
    }
    return PrivateTemporaryFile(std::move(directory), std::move(file), name, temporaryDirectory / folderName / name);
}

// The moved-from object is marked removed so its destructor does not unlink the file now owned
// here.
PrivateTemporaryFile::PrivateTemporaryFile(PrivateTemporaryFile&& other) noexcept
    : directory_(std::move(other.directory_)), file_(std::move(other.file_)), name_(std::move(other.name_)),
      path_(std::move(other.path_)), removed_(std::exchange(other.removed_, true)) {}

PrivateTemporaryFile::~PrivateTemporaryFile() {
    (void)remove();
}

std::expected<std::vector<std::uint8_t>, int> PrivateTemporaryFile::readAll(std::size_t maxBytes) const {
    struct stat status {};
    if (::fstat(file_.get(), &status) != 0) {
        return std::unexpected(errno);
    }
    // The size is checked before allocating, so a file above maxBytes costs no memory.
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        return std::unexpected(EFBIG);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread reads at an explicit offset and leaves the descriptor's file position where
        // writers left it.
        const ssize_t got = ::pread(file_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        if (got == 0) {
            return std::unexpected(EIO); // shorter than it was a moment ago: never hand out a cut file
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::expected<void, int> PrivateTemporaryFile::remove() {
    if (removed_) {
        return {};
    }
    // Marked removed before the unlink, so a failed unlink is not tried again by the destructor.
    removed_ = true;
    const int result = ::unlinkat(directory_.get(), name_.c_str(), 0);
    // errno is saved before the resets below, which may change it.
    const int error = errno;
    file_.reset();
    directory_.reset();
    if (result != 0) {
        return std::unexpected(error);
    }
    return {};
}

} // namespace orvane
