#pragma once

#include "concurrency/Error.h"
#include "orvane/foundation/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane {

class PrivateTemporaryFileError : public Error {
public:
    PrivateTemporaryFileError(int errorNumber, std::string message)
        : Error(std::move(message)), errorNumber_(errorNumber) {}
    int errorNumber() const noexcept { return errorNumber_; }

private:
    int errorNumber_;
};

// A scratch file that only this user can reach, removed when the object goes away. The temporary folder may be shared
// by every user of the machine, so the file lives in a per-user folder ("orvane-" + uid, mode 0700, refused unless it
// is a real directory owned by this user and closed to others) and is created with O_EXCL and mode 0600: a name
// planted by someone else fails the creation instead of being written through.
class PrivateTemporaryFile {
public:
    // Throws PrivateTemporaryFileError with the errno of the failing call. `name` is a single path component.
    static PrivateTemporaryFile create(const std::filesystem::path& temporaryDirectory, const std::string& name);

    PrivateTemporaryFile(PrivateTemporaryFile&& other) noexcept;
    PrivateTemporaryFile& operator=(PrivateTemporaryFile&&) = delete;
    PrivateTemporaryFile(const PrivateTemporaryFile&) = delete;
    PrivateTemporaryFile& operator=(const PrivateTemporaryFile&) = delete;
    // Removes the file if remove() was not called.
    ~PrivateTemporaryFile();

    // Open for reading and writing.
    int descriptor() const noexcept { return file_.get(); }
    const std::filesystem::path& path() const noexcept { return path_; }

    // The whole file from its start, read through the open descriptor; the errno on failure (EFBIG above maxBytes).
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, int> readAll(std::size_t maxBytes) const;

    // Unlinks the file and closes it; the errno of unlink on failure. Later calls do nothing.
    [[nodiscard]] std::expected<void, int> remove();

private:
    PrivateTemporaryFile(FileDescriptor directory, FileDescriptor file, std::string name, std::filesystem::path path)
        : directory_(std::move(directory)), file_(std::move(file)), name_(std::move(name)), path_(std::move(path)) {}

    FileDescriptor directory_;
    FileDescriptor file_;
    std::string name_;
    std::filesystem::path path_;
    bool removed_ = false;
};

} // namespace orvane
