/*
 * Writes the recovery receipt into the application's supervisor folder. Once the folder is created
 * and opened as a verified descriptor, each later step uses that descriptor through the *at calls,
 * so a folder replaced after verification is not reached by path. Failures carry
 * `receiptUnavailable` with errno text where a system call failed.
 */
#include "brannoch/supervisor/RecoveryReceiptWriter.h"

#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "shared/MemorySupervisorDirectory.h"
#include "shared/PrivateFileRead.h"
#include "shared/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brannoch {

using orvane::MemorySupervisorDirectory;
using orvane::MemorySupervisorRecoveryReceipt;
using orvane::UniqueFd;

namespace {

std::unexpected<SupervisorFailure> receiptFailure(std::string detail) {
    return std::unexpected(SupervisorFailure(SupervisorFailureCode::receiptUnavailable, std::move(detail)));
}

// Reads `errno` when called, so it must run before any later call that could overwrite it; the
// temporary cleanup and the link step both capture it first.
std::string errnoText(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

// mkdir -p with mode 0700 for every folder it creates; existing folders are left as they are.
std::expected<void, SupervisorFailure> createReceiptFolders(const std::filesystem::path& directory) {
    // Components are joined one at a time, e.g. "/home/u/d" creates "/home", then "/home/u", then
    // "/home/u/d". `EEXIST` passes even when the existing entry is not a folder; that case is left
    // to `openVerified`.
    std::filesystem::path prefix;
    for (const auto& component : directory) {
        prefix /= component;
        if (prefix == prefix.root_path())
            continue;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return receiptFailure(errnoText("cannot create the supervisor folder"));
    }
    return {};
}

// A missing, unreadable, oversized or undecodable file all collapse into `nullopt`.
std::optional<MemorySupervisorRecoveryReceipt> readReceiptAt(int directory) {
    const auto bytes = orvane::readPrivateFileAt(directory, MemorySupervisorDirectory::kReceiptFileName,
                                                 MemorySupervisorRecoveryReceipt::kMaximumBytes);
    if (!bytes)
        return std::nullopt;
    return MemorySupervisorRecoveryReceipt::decode(*bytes);
}

// Writes `bytes` to a new temporary and synchronises it; the temporary is gone again on failure.
std::expected<void, SupervisorFailure> writeReceiptTemporary(int directory, const std::string& name,
                                                             const std::string& bytes) {
    // `O_EXCL` fails rather than reuse an existing name, and `O_NOFOLLOW` refuses a symbolic link
    // planted under the temporary's name.
    UniqueFd fd(::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return receiptFailure(errnoText("cannot create the receipt temporary"));
    // The creation mode passes through the umask; the reader accepts exactly 0600.
    const bool written = ::fchmod(fd.get(), 0600) == 0 &&
                         ::write(fd.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         ::fsync(fd.get()) == 0;
    if (!written) {
        auto failure = receiptFailure(errnoText("cannot write the receipt temporary"));
        // The error text is taken before `reset` and `unlinkat`, which may change `errno`.
        fd.reset();
        ::unlinkat(directory, name.c_str(), 0);
        return failure;
    }
    return {};
}

} // namespace

std::expected<void, SupervisorFailure>
RecoveryReceiptWriter::writeRecoveryReceipt(const MemorySupervisorRecoveryReceipt& receipt,
                                            std::string_view bundleIdentifier) {
    if (!receipt.isValid())
        return receiptFailure("the receipt is not valid");
    const auto directoryPath = MemorySupervisorDirectory::path(fileSystem_, bundleIdentifier);
    if (!directoryPath)
        return receiptFailure("no supervisor folder for this bundle identifier");
    if (auto created = createReceiptFolders(*directoryPath); !created)
        return created;
    UniqueFd directory = MemorySupervisorDirectory::openVerified(*directoryPath);
    if (!directory)
        return receiptFailure("the supervisor folder is not a private folder of this user");
    if (!orvane::removeStaleReceiptTemporaries(directory.get()))
        return receiptFailure("stale temporaries could not be removed");

    const std::string receiptName(MemorySupervisorDirectory::kReceiptFileName);
    struct stat existing {};
    // `AT_SYMLINK_NOFOLLOW` makes any entry under the name take this branch, including a symbolic
    // link, which must then read as a valid receipt to be kept.
    if (::fstatat(directory.get(), receiptName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // The application has not consumed the previous receipt yet: it stays, whatever it says.
        if (readReceiptAt(directory.get()))
            return {};
        return receiptFailure("a file that is not a valid receipt holds the receipt's name");
    }

    const auto bytes = receipt.encode();
    if (!bytes)
        return receiptFailure("the receipt cannot be encoded");
    // The same cap bounds reading, so a larger encoding could never read back and is refused
    // before anything is written.
    if (bytes->size() > MemorySupervisorRecoveryReceipt::kMaximumBytes)
        return receiptFailure("the receipt's encoding is too large");

    std::string temporaryName;
    try {
        // A random UUID keeps concurrent writers from colliding on the exclusively created
        // temporary; a `CryptoError` from it becomes an ordinary failure.
        temporaryName = MemorySupervisorDirectory::temporaryName(MemorySupervisorDirectory::kWriterTemporaryPrefix,
                                                                 crypto_.randomUuid().lowerString());
    } catch (const orvane::platform::CryptoError& error) {
        return receiptFailure(error.message());
    }
    if (auto written = writeReceiptTemporary(directory.get(), temporaryName, *bytes); !written)
        return written;
    // `linkat` fails with `EEXIST` if a receipt appeared after the check above, so unlike a rename
    // it never replaces one.
    const bool linked = ::linkat(directory.get(), temporaryName.c_str(), directory.get(), receiptName.c_str(), 0) == 0;
    const std::string linkError = linked ? std::string() : errnoText("cannot link the receipt");
    ::unlinkat(directory.get(), temporaryName.c_str(), 0); // the receipt's own name keeps the file
    if (!linked)
        return receiptFailure(linkError);
    // Synchronising the folder makes the new name itself durable, not just the file's bytes.
    if (::fsync(directory.get()) != 0)
        return receiptFailure(errnoText("cannot synchronise the supervisor folder"));
    // A successful write is reported only when the file under the final name decodes to the same
    // receipt.
    if (readReceiptAt(directory.get()) != receipt)
        return receiptFailure("the receipt does not read back as written");
    return {};
}

} // namespace brannoch
