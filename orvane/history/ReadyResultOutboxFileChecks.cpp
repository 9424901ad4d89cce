/*
 * Gives the outbox its shared, confined reads: whole-file reads that turn a missing file into
 * none, one streaming pass over an audio file that sizes, hashes and compares it, directory names,
 * and SHA-256 hex text. Every read goes through the boundary and root handed in. The crypto object
 * supplies both the one-shot digest and the incremental hasher. Boundary failures are mapped to
 * outbox errors, except in listNames, whose callers map them or pass them on.
 */
#include "orvane/history/ReadyResultOutboxFileChecks.h"

#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "platform/Crypto.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace orvane {
namespace {

using Code = ReadyResultOutboxErrorCode;
using Layout = ReadyResultOutboxLayout;

// Rethrows the captured exception to test its type. Only a boundary error reporting a missing item
// counts, so outbox errors and every other exception answer false.
bool isMissingFile(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PrivateFileBoundaryError& boundary) {
        return boundary.isMissingItem();
    } catch (...) {
        return false;
    }
}

} // namespace

ReadyResultOutboxFileChecks::ReadyResultOutboxFileChecks(const PrivateFileBoundary& boundary, platform::Crypto& crypto,
                                                         ReadyResultOutboxStepHook stepHook)
    : boundary_(boundary), crypto_(crypto), stepHook_(std::move(stepHook)) {}

std::optional<ReadyResultOutboxFileChecks::Bytes>
ReadyResultOutboxFileChecks::readOptionalFile(const Path& file, const Path& root, std::size_t byteLimit) const {
    try {
        return boundary_.readFile(file, root, byteLimit);
    } catch (...) {
        // Only absence becomes none; a size refusal against `byteLimit` or any other failure
        // leaves mapped.
        if (isMissingFile(std::current_exception())) {
            return std::nullopt;
        }
        throw ReadyResultOutboxError::mapError(std::current_exception());
    }
}

std::optional<ReadyResultOutboxAudioState>
ReadyResultOutboxFileChecks::inspectAudio(const Path& file, const Path& root,
                                          std::optional<std::span<const std::uint8_t>> expected) const {
    // Kept in an optional so the open can sit inside the try while the handle is used after it.
    std::optional<FileHandle> handle;
    try {
        handle.emplace(boundary_.openFileForReading(file, root));
    } catch (...) {
        if (isMissingFile(std::current_exception())) {
            return std::nullopt;
        }
        throw ReadyResultOutboxError::mapError(std::current_exception());
    }

    struct ::stat status {};
    // Sizes the open descriptor, so the size belongs to the same file the loop reads even if the
    // path is replaced meanwhile.
    if (::fstat(handle->descriptor(), &status) != 0) {
        throw ReadyResultOutboxError(Code::ioFailure, "fstat failed");
    }
    const auto size = static_cast<std::uint64_t>(std::max<::off_t>(status.st_size, 0));
    if (size > Layout::kAudioLimitBytes) {
        throw ReadyResultOutboxError(Code::resourceLimit, "audio file above the limit");
    }

    // Starts false without `expected` or when the lengths differ. The loop can only turn it false,
    // never back to true.
    bool matchesExpected = expected && expected->size() == size;
    const auto hasher = crypto_.makeSha256Hasher();
    std::uint64_t total = 0;
    for (;;) {
        const Bytes chunk = withMappedOutboxErrors([&] { return handle->read(Layout::kAudioReadChunkBytes); });
        if (chunk.empty()) {
            break;
        }
        // Bounds a file that grows after fstat: the limit holds for what is actually read, not
        // only for what fstat saw.
        if (total + chunk.size() > Layout::kAudioLimitBytes) {
            throw ReadyResultOutboxError(Code::resourceLimit, "audio file grew above the limit");
        }
        hasher->update(chunk);
        if (matchesExpected) {
            const std::size_t offset = static_cast<std::size_t>(total);
            // The remaining-length test keeps the comparison inside `expected`. With 10 expected
            // bytes, offset 8 and a 4-byte chunk, 2 < 4 gives false before std::equal could read
            // past the end.
            matchesExpected = expected->size() - offset >= chunk.size() &&
                              std::equal(chunk.begin(), chunk.end(), expected->begin() + offset);
        }
        total += chunk.size();
        if (stepHook_) {
            stepHook_(ReadyResultOutboxStep::audioChunkRead);
        }
    }
    // A file that shrank, or grew within the limit, after fstat ends with a total unlike its size.
    if (total != size) {
        throw ReadyResultOutboxError(Code::corruptRecord, "audio file changed while it was read");
    }
    return ReadyResultOutboxAudioState{size, platform::toLowerHex(hasher->finish()), matchesExpected};
}

std::vector<std::string> ReadyResultOutboxFileChecks::listNames(const Path& directory, const Path& root) const {
    std::vector<std::string> names;
    for (const Path& entry : boundary_.listDirectory(directory, root, Layout::kListingLimit)) {
        names.push_back(entry.filename().string());
    }
    return names;
}

std::string ReadyResultOutboxFileChecks::sha256Hex(std::span<const std::uint8_t> bytes) const {
    return platform::toLowerHex(crypto_.sha256(bytes));
}

} // namespace orvane
