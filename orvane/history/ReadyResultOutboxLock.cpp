/*
 * Opens an account's outbox and holds an exclusive flock on its empty lock file for as long as the
 * returned Held lives. The steps run in a fixed order. First the folder name is checked, a lone
 * legacy folder is moved into place and the folders are ensured. Then the lock file is opened, or
 * created when `create` is set, and the lock is taken by polling within a deadline. Only while the
 * lock is held are a remaining legacy folder merged, stale temporaries removed and the marker
 * written. Missing folders become accountDirectoryMissing; other failures are mapped, except those
 * of the merge.
 */
#include "orvane/history/ReadyResultOutboxLock.h"

#include "concurrency/Clocks.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/LegacyOutboxMerge.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/history/ReadyResultOutboxFileChecks.h"

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>

namespace orvane {
namespace {

using Code = ReadyResultOutboxErrorCode;
using Layout = ReadyResultOutboxLayout;
namespace fs = std::filesystem;

// symlink_status does not follow a link, so a link counts as present. Any error leaves the status
// as not found, which reads as absent.
bool lockPathIsPresent(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Rethrows the captured exception to test its type. Only a PrivateFileBoundaryError reaches the
// predicate; anything else answers false.
bool isBoundaryError(const std::exception_ptr& error, const auto& predicate) {
    try {
        std::rethrow_exception(error);
    } catch (const PrivateFileBoundaryError& boundary) {
        return predicate(boundary);
    } catch (...) {
        return false;
    }
}

bool isMissingParent(const PrivateFileBoundaryError& error) {
    return error.code() == PrivateFileBoundaryErrorCode::missingParent;
}

// A missing folder on the way means there is nothing to open; every other failure is mapped.
template <class Body>
void missingMeansNothingToOpen(Body&& body) {
    try {
        body();
    } catch (...) {
        // Only a missing parent folder means nothing to open; every other failure, a missing item
        // included, goes through mapError.
        if (isBoundaryError(std::current_exception(), isMissingParent)) {
            throw ReadyResultOutboxError(Code::accountDirectoryMissing);
        }
        throw ReadyResultOutboxError::mapError(std::current_exception());
    }
}

} // namespace

ReadyResultOutboxLock::Held::Held(Path directory, FileHandle lockFile)
    : directory(std::move(directory)), lockFile(std::move(lockFile)) {}

ReadyResultOutboxLock::Held::~Held() {
    // The handle is checked first because it may no longer hold a descriptor.
    if (lockFile.isOpen()) {
        ::flock(lockFile.descriptor(), LOCK_UN); // closing releases it too; nothing more can be done on failure
    }
}

ReadyResultOutboxLock::ReadyResultOutboxLock(const PrivateFileBoundary& boundary,
                                             const ReadyResultOutboxFileChecks& checks, const LegacyOutboxMerge& merge,
                                             concurrency::Clocks& clocks, ReadyResultOutboxStepHook stepHook)
    : boundary_(boundary), checks_(checks), merge_(merge), clocks_(clocks), stepHook_(std::move(stepHook)) {}

ReadyResultOutboxLock::Held ReadyResultOutboxLock::open(const Path& accountDataRoot,
                                                        const std::string& namespaceDirectoryName, bool create) const {
    // Only a single name is accepted, so joining it to the root cannot reach outside the account
    // data root.
    if (!ReadyResultOutboxLayout::isAccountDirectoryName(namespaceDirectoryName)) {
        throw ReadyResultOutboxError(Code::insecureBoundary, "account folder name is not a single name");
    }
    const Path account = accountDataRoot / namespaceDirectoryName;
    const Path outbox = account / std::string(Layout::kOutboxDirectoryName);
    const Path legacy = account / std::string(Layout::kLegacyOutboxDirectoryName);

    prepareDirectory(accountDataRoot, outbox, legacy, create);
    FileHandle lockFile = openLockFile(outbox, create);
    takeAdvisoryLock(lockFile);
    // Held owns the lock from here on, so a throw from the merge, the cleanup or the marker still
    // releases the lock when it is destroyed.
    Held held(outbox, std::move(lockFile));

    // Under the advisory lock, so that two processes never merge the same records at once.
    if (lockPathIsPresent(legacy)) {
        // A legacy folder can still exist here only when both it and the outbox existed, since
        // prepareDirectory moves it only when the outbox is absent. Failures of the merge pass
        // through unmapped.
        merge_.mergeLegacyOutbox(legacy, outbox, accountDataRoot);
    }
    // Runs on every open, read-only ones too, so any operation can clear leftovers.
    removeStaleTemporaries(outbox);
    if (create) {
        ensureMarker(outbox);
    }
    if (stepHook_) {
        stepHook_(ReadyResultOutboxStep::lockTaken);
    }
    return held;
}

void ReadyResultOutboxLock::prepareDirectory(const Path& accountDataRoot, const Path& outbox, const Path& legacy,
                                             bool create) const {
    // When only the legacy folder exists, it becomes the outbox whole by a move. Its failures are
    // mapped but never become accountDirectoryMissing.
    if (lockPathIsPresent(legacy) && !lockPathIsPresent(outbox)) {
        withMappedOutboxErrors([&] { boundary_.moveDirectory(legacy, outbox, accountDataRoot); });
    }
    missingMeansNothingToOpen([&] {
        // Staging creates what lies below the account data root, never the root itself.
        boundary_.ensureDirectory(accountDataRoot, accountDataRoot, false);
        boundary_.ensureDirectory(outbox, accountDataRoot, create);
    });
}

FileHandle ReadyResultOutboxLock::openLockFile(const Path& outbox, bool create) const {
    const Path lockPath = outbox / std::string(Layout::kLockFileName);
    if (create) {
        try {
            // Tries to create the lock file, accepting EEXIST, so an existing lock file is reused
            // rather than refused.
            boundary_.createFileForWriting(lockPath, outbox);
        } catch (...) {
            const bool alreadyThere =
                isBoundaryError(std::current_exception(), [](const auto& error) { return error.isIoFailure(EEXIST); });
            if (!alreadyThere) {
                throw ReadyResultOutboxError::mapError(std::current_exception());
            }
        }
    }
    std::optional<FileHandle> lockFile;
    try {
        lockFile.emplace(boundary_.openFileForReading(lockPath, outbox));
    } catch (...) {
        const bool nothingToOpen = isBoundaryError(std::current_exception(), [&](const auto& error) {
            // A missing parent always means nothing to open. A missing lock file means it only
            // when not creating; after a create, its absence is a mapped failure.
            return isMissingParent(error) || (!create && error.isMissingItem());
        });
        if (nothingToOpen) {
            throw ReadyResultOutboxError(Code::accountDirectoryMissing);
        }
        throw ReadyResultOutboxError::mapError(std::current_exception());
    }
    struct ::stat status {};
    if (::fstat(lockFile->descriptor(), &status) != 0) {
        throw ReadyResultOutboxError(Code::ioFailure, "fstat of the lock file failed");
    }
    // The lock file is never written; content means something else put it there, and it is left for a person.
    if (status.st_size != 0) {
        throw ReadyResultOutboxError(Code::corruptRecord, "the lock file is not empty");
    }
    return std::move(*lockFile);
}

void ReadyResultOutboxLock::takeAdvisoryLock(const FileHandle& lockFile) const {
    // Polls a non-blocking flock on the uptime clock. The deadline is checked only after a failed
    // try, so at least one try is made, and the wait can run past kLockWait by up to one retry
    // interval.
    const auto deadline = clocks_.uptime() + kLockWait;
    for (;;) {
        if (::flock(lockFile.descriptor(), LOCK_EX | LOCK_NB) == 0) {
            return;
        }
        const int error = errno;
        if (error == EINTR) {
            // An interrupted call is retried at once, without sleeping.
            continue;
        }
        if (error != EWOULDBLOCK) {
            throw ReadyResultOutboxError(Code::ioFailure, std::system_category().message(error));
        }
        if (clocks_.uptime() >= deadline) {
            throw ReadyResultOutboxError(Code::lockBusy);
        }
        clocks_.blockingSleep(kLockRetryInterval);
    }
}

// Leftovers of atomic writes cut short; a bounded number per open, so a flooded folder cannot hold the lock for long.
void ReadyResultOutboxLock::removeStaleTemporaries(const Path& outbox) const {
    withMappedOutboxErrors([&] {
        std::size_t found = 0;
        for (const std::string& name : checks_.listNames(outbox, outbox)) {
            if (!Layout::isTemporaryName(name)) {
                continue;
            }
            // The count continues past the cap while removal stops there. With cap N and N + 3
            // temporaries, N are removed and the open fails; the next open finds 3, removes them
            // and proceeds.
            if (++found <= Layout::kTemporariesRemovedPerLock) {
                boundary_.removeFile(outbox / name, outbox);
            }
        }
        if (found > Layout::kTemporariesRemovedPerLock) {
            throw ReadyResultOutboxError(Code::resourceLimit, "more temporaries than one open removes");
        }
    });
}

void ReadyResultOutboxLock::ensureMarker(const Path& outbox) const {
    const Path marker = outbox / std::string(Layout::kMarkerFileName);
    // A byte limit of zero: the marker is expected to be empty, and its presence alone is enough.
    if (checks_.readOptionalFile(marker, outbox, 0)) {
        return;
    }
    // The marker is written empty, through the same atomic replace as other outbox files.
    withMappedOutboxErrors([&] { boundary_.writeFileAtomically(std::string_view(), marker, outbox); });
}

} // namespace orvane
