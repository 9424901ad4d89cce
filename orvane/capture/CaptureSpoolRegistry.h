#pragma once

#include <filesystem>
#include <mutex>
#include <set>

namespace orvane {

// Which spool files the running process still holds: those a live spool writer owns and those a lease keeps. Both
// sets hold standardised paths and start empty at launch. One registry is made per process by the composition root
// and shared by every writer, lease and spool file operation; a file in either set is never listed as free nor
// removed by the guarded removal.
//
// `registryLock` guards both sets. `headerLock` serialises in-place header rewrites inside the process (a file lock
// keeps other processes out). Lock order: a writer's own lock is never held together with `registryLock`.
struct CaptureSpoolRegistry {
    std::mutex registryLock;
    std::set<std::filesystem::path> activeSpoolURLs;
    std::set<std::filesystem::path> leasedRecordURLs;
    std::mutex headerLock;

    // Whether any part of the process holds the file. Caller holds `registryLock`.
    bool holdsLocked(const std::filesystem::path& standardizedURL) const {
        return activeSpoolURLs.contains(standardizedURL) || leasedRecordURLs.contains(standardizedURL);
    }
};

} // namespace orvane
