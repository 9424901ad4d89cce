#pragma once

#include "orvane/foundation/FileHandle.h"
#include "orvane/history/ReadyResultOutboxRecords.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

namespace orvane {
class LegacyOutboxMerge;
class PrivateFileBoundary;
class ReadyResultOutboxFileChecks;
namespace concurrency {
class Clocks;
} // namespace concurrency

// Opens an account's outbox and holds it for one operation. Inside the process the operations take turns on one
// mutex; across processes (a second running copy, or anything else) on an advisory lock of the outbox's lock file,
// waited for up to 2 seconds. One instance serves the whole process; every outbox operation goes through it.
//
// The open, in order: an outbox left only under its older name is renamed; the outbox is made sure of (created only
// for staging); its lock file is created (only for staging), opened and must be empty; the advisory lock is taken;
// then, under the lock, an outbox left under the older name beside the current one is merged, at most 64 temporaries
// of interrupted writes are removed, and when staging the marker that keeps search indexers out is written.
class ReadyResultOutboxLock {
public:
    using Path = std::filesystem::path;

    static constexpr std::chrono::milliseconds kLockWait{2'000};
    static constexpr std::chrono::milliseconds kLockRetryInterval{20};

    ReadyResultOutboxLock(const PrivateFileBoundary& boundary, const ReadyResultOutboxFileChecks& checks,
                          const LegacyOutboxMerge& merge, concurrency::Clocks& clocks,
                          ReadyResultOutboxStepHook stepHook = {});

    // Runs `body` with the outbox directory while both locks are held, and returns what it returns. Failures of the
    // open are ReadyResultOutboxError (accountDirectoryMissing when there is nothing to open), except those of the
    // merge, which pass through as they are; the body's failures pass through unchanged. The body must not call
    // another outbox operation: the process lock is not recursive.
    template <class Body>
    decltype(auto) withOutboxLock(const Path& accountDataRoot, const std::string& namespaceDirectoryName, bool create,
                                  Body&& body) {
        const std::lock_guard processLock(processLock_);
        const Held held = open(accountDataRoot, namespaceDirectoryName, create);
        return std::forward<Body>(body)(held.directory);
    }

private:
    // The advisory lock of one open; released and closed when it goes away, on every path.
    struct Held {
        Path directory;
        FileHandle lockFile;

        Held(Path directory, FileHandle lockFile);
        Held(Held&&) = default;
        Held& operator=(Held&&) = delete;
        ~Held();
    };

    Held open(const Path& accountDataRoot, const std::string& namespaceDirectoryName, bool create) const;
    void prepareDirectory(const Path& accountDataRoot, const Path& outbox, const Path& legacy, bool create) const;
    FileHandle openLockFile(const Path& outbox, bool create) const;
    void takeAdvisoryLock(const FileHandle& lockFile) const;
    void removeStaleTemporaries(const Path& outbox) const;
    void ensureMarker(const Path& outbox) const;

    const PrivateFileBoundary& boundary_;
    const ReadyResultOutboxFileChecks& checks_;
    const LegacyOutboxMerge& merge_;
    concurrency::Clocks& clocks_;
    ReadyResultOutboxStepHook stepHook_;
    std::mutex processLock_;
};

} // namespace orvane
