#pragma once

#include "orvane/foundation/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvane {

// An open private file handed out by the private file boundary. It owns its descriptor and closes it when destroyed.
// Every failing call throws PrivateFileBoundaryError::ioFailure with the errno of the failing system call.
class FileHandle {
public:
    explicit FileHandle(FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

    int descriptor() const { return descriptor_.get(); }
    bool isOpen() const { return descriptor_.isOpen(); }

    // Up to `count` bytes from the current offset; fewer only at the end of the file.
    std::vector<std::uint8_t> read(std::size_t count);
    // Everything from the current offset to the end, refusing (resourceLimit) more than `limit` bytes.
    std::vector<std::uint8_t> readToEnd(std::size_t limit);
    // Writes every byte, repeating after partial writes.
    void writeAll(std::span<const std::uint8_t> bytes);
    void writeAll(std::string_view text) {
        writeAll(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    std::uint64_t offset() const;
    void seek(std::uint64_t offset);
    std::uint64_t seekToEnd();
    void truncate(std::uint64_t size);
    // fsync: the contents are on disk when it returns.
    void synchronize();
    void close() { descriptor_.reset(); }

private:
    FileDescriptor descriptor_;
};

} // namespace orvane
