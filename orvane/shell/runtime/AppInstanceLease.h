#pragma once

#include <filesystem>
#include <memory>

namespace orvane {

// The single-instance lease: an open descriptor holding an exclusive advisory lock on a per-bundle file. The lock
// belongs to the descriptor, so it ends with this object or with the process, also when the process crashes: a stale
// file never blocks a later launch.
class AppInstanceLease {
public:
    enum class Outcome {
        acquired,   // locked; the lease owns the descriptor
        held,       // another process holds the lock
        unavailable // the file could not be opened, failed its checks, or the lock failed for another reason
    };
    struct LockResult {
        Outcome outcome;
        std::unique_ptr<AppInstanceLease> lease; // set when acquired
    };

    explicit AppInstanceLease(int descriptor) : descriptor_(descriptor) {}
    ~AppInstanceLease();
    AppInstanceLease(const AppInstanceLease&) = delete;
    AppInstanceLease& operator=(const AppInstanceLease&) = delete;

    int descriptor() const { return descriptor_; }

    // Opens the file (created empty with mode 0600, never through a symbolic link), checks that it is a regular file
    // of this user with one link and no permission bit for group or others, and only then takes the lock without
    // waiting. A file that fails the checks is never locked: a planted or shared file must not decide who runs.
    static LockResult lock(const std::filesystem::path& file);

private:
    int descriptor_;
};

} // namespace orvane
