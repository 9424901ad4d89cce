#pragma once

#include "orvane/shell/runtime/AppInstallationPolicy.h"
#include "orvane/shell/runtime/AppInstanceLease.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
class FileSystem;
} // namespace platform
class LaunchTrace;
class PrivateFileBoundary;

// Keeps this process's single-instance lease, at most one, for as long as the process runs (or until the launch
// turns into installation help). The lease file lives in "tavrin-instance-leases" in the user's private temporary
// folder, named by the SHA-256 of the bundle identifier. Every failure other than a peer's lock fails open: the
// launch then relies on the election among running copies. Main thread only.
class InstanceLeaseHolder {
public:
    static constexpr std::string_view kLeaseDirectoryName = "tavrin-instance-leases";

    InstanceLeaseHolder(const platform::FileSystem& fileSystem, platform::Crypto& crypto,
                        const PrivateFileBoundary& privateFiles, const LaunchTrace& trace);
    ~InstanceLeaseHolder();

    // `directory` none: the default folder. Answers `acquired` at once while a lease is held.
    AppInstallationPolicy::LeaseDisposition acquire(std::optional<std::string_view> bundleIdentifier,
                                                    std::optional<std::filesystem::path> directory = std::nullopt);
    bool holdsLease() const { return current_ != nullptr; }
    // Closes the lease file, which releases the lock.
    void release() { current_.reset(); }

    // The lease file's name: 64 lower-case hexadecimal digits.
    static std::string leaseFileName(platform::Crypto& crypto, std::string_view bundleIdentifier);

private:
    std::optional<std::filesystem::path> defaultDirectory() const;
    AppInstallationPolicy::LeaseDisposition failOpen();

    const platform::FileSystem& fileSystem_;
    platform::Crypto& crypto_;
    const PrivateFileBoundary& privateFiles_;
    const LaunchTrace& trace_;
    std::unique_ptr<AppInstanceLease> current_;
};

} // namespace orvane
