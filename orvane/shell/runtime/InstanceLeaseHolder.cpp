/*
 * Acquires the single-instance lease for the process. acquire resolves a lease folder and ensures
 * it exists. It derives a file name from the bundle identifier and locks that file. A granted
 * lease stays in current_ until release or destruction. Each outcome except a repeated call or a
 * missing identifier is appended to the launch trace.
 */
#include "orvane/shell/runtime/InstanceLeaseHolder.h"

#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/foundation/PrivateFileBoundaryError.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"

#include <cstdio>

namespace orvane {

InstanceLeaseHolder::InstanceLeaseHolder(const platform::FileSystem& fileSystem, platform::Crypto& crypto,
                                         const PrivateFileBoundary& privateFiles, const LaunchTrace& trace)
    : fileSystem_(fileSystem), crypto_(crypto), privateFiles_(privateFiles), trace_(trace) {}

InstanceLeaseHolder::~InstanceLeaseHolder() = default;

std::string InstanceLeaseHolder::leaseFileName(platform::Crypto& crypto, std::string_view bundleIdentifier) {
    std::string name;
    // Each digest byte becomes two lower-case hexadecimal digits, with "%02x" keeping the leading
    // zero (byte 0x0a gives "0a"); 32 bytes give 64 characters.
    for (const std::uint8_t byte : crypto.sha256(bundleIdentifier)) {
        // Two digits plus the terminating null.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        name += digits;
    }
    return name;
}

std::optional<std::filesystem::path> InstanceLeaseHolder::defaultDirectory() const {
    // The temporary folder is resolved to a real path before the lease folder name is appended;
    // either step failing yields none, which acquire treats as fail-open.
    auto temporary = fileSystem_.userTemporaryDirectory();
    if (!temporary)
        return std::nullopt;
    auto resolved = fileSystem_.realPath(*temporary);
    if (!resolved)
        return std::nullopt;
    return *resolved / kLeaseDirectoryName;
}

AppInstallationPolicy::LeaseDisposition InstanceLeaseHolder::failOpen() {
    trace_.append("ensureSingleInstance: instance lease unavailable; fail open");
    return AppInstallationPolicy::LeaseDisposition::unavailable;
}

AppInstallationPolicy::LeaseDisposition InstanceLeaseHolder::acquire(std::optional<std::string_view> bundleIdentifier,
                                                                     std::optional<std::filesystem::path> directory) {
    using Disposition = AppInstallationPolicy::LeaseDisposition;
    // A repeated call while a lease is held answers acquired without touching the file.
    if (current_)
        return Disposition::acquired;
    // A missing or empty identifier answers unavailable without a trace line, unlike the failures
    // below.
    if (!bundleIdentifier || bundleIdentifier->empty())
        return Disposition::unavailable;

    if (!directory)
        directory = defaultDirectory();
    if (!directory)
        return failOpen();
    try {
        // The folder is passed as its own boundary; any boundary error fails open instead of
        // stopping the launch.
        privateFiles_.ensureDirectory(*directory, *directory, true);
    } catch (const PrivateFileBoundaryError&) {
        return failOpen();
    }

    auto locked = AppInstanceLease::lock(*directory / leaseFileName(crypto_, *bundleIdentifier));
    switch (locked.outcome) {
    case AppInstanceLease::Outcome::acquired:
        current_ = std::move(locked.lease);
        trace_.append("ensureSingleInstance: instance lease acquired");
        return Disposition::acquired;
    // Another process holds the lock; no lease is kept, and the caller learns of the peer.
    case AppInstanceLease::Outcome::held:
        trace_.append("ensureSingleInstance: instance lease held by peer");
        return Disposition::held;
    // Falls through to failOpen below.
    case AppInstanceLease::Outcome::unavailable:
        break;
    }
    return failOpen();
}

} // namespace orvane
