#pragma once

#include "orvane/history/ReadyResultOutboxRecords.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {
class PrivateFileBoundary;
namespace platform {
class Crypto;
} // namespace platform

// The reads every outbox operation shares, all confined through the private file boundary. Failures leave as
// ReadyResultOutboxError (mapped), except where a function says otherwise.
class ReadyResultOutboxFileChecks {
public:
    using Path = std::filesystem::path;
    using Bytes = std::vector<std::uint8_t>;

    ReadyResultOutboxFileChecks(const PrivateFileBoundary& boundary, platform::Crypto& crypto,
                                ReadyResultOutboxStepHook stepHook = {});

    // The file's bytes, or none when the file does not exist.
    std::optional<Bytes> readOptionalFile(const Path& file, const Path& root, std::size_t byteLimit) const;

    // Streams the audio file once: its size, digest and whether it equals `expected` byte for byte. None when the
    // file does not exist. A file above 64 MiB is resourceLimit; one whose length changes while it is read is
    // corruptRecord.
    std::optional<ReadyResultOutboxAudioState>
    inspectAudio(const Path& file, const Path& root, std::optional<std::span<const std::uint8_t>> expected) const;

    // The names in a directory, in the order the system lists them; more than 1,024 is resourceLimit. Failures are
    // those of the private file boundary, unmapped: some callers pass them on as they are.
    std::vector<std::string> listNames(const Path& directory, const Path& root) const;

    std::string sha256Hex(std::span<const std::uint8_t> bytes) const;

private:
    const PrivateFileBoundary& boundary_;
    platform::Crypto& crypto_;
    ReadyResultOutboxStepHook stepHook_;
};

} // namespace orvane
