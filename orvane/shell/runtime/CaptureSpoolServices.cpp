/*
 * Builds the capture spool's shared parts in dependency order and answers, under the registry's
 * lock, whether a spool file of one account is still held.
 */
#include "orvane/shell/runtime/CaptureSpoolServices.h"

#include "orvane/capture/AudioCaptureRecoveryIdentity.h"

#include <algorithm>
#include <mutex>

namespace orvane {

// Order matters: the files take the registry, and the discard record takes the files by reference;
// the unique_ptr keeps the files at one address when the struct is returned.
CaptureSpoolServices CaptureSpoolServices::make(const PrivateFileBoundary& privateFiles, platform::Crypto& crypto,
                                                concurrency::Runtime& runtime) {
    CaptureSpoolServices services;
    services.registry = std::make_shared<CaptureSpoolRegistry>();
    services.files = std::make_unique<AudioCaptureRecoverySpoolFiles>(privateFiles, crypto, services.registry);
    services.privacyDiscards = CaptureRecoveryPrivacyDiscards::make(*services.files, runtime);
    return services;
}

bool CaptureSpoolServices::holdsSpoolOf(std::string_view namespaceDirectoryName) const {
    // A file name that does not parse as a recovery identity counts as not belonging to the
    // account.
    const auto ofAccount = [namespaceDirectoryName](const std::filesystem::path& url) {
        const auto identity = AudioCaptureRecoveryIdentity::fromFileName(url.filename().string());
        return identity && identity->namespaceDirectoryName == namespaceDirectoryName;
    };
    // Both lists are scanned under registryLock, so no other thread can change them mid-scan.
    const std::lock_guard lock(registry->registryLock);
    return std::ranges::any_of(registry->activeSpoolURLs, ofAccount) ||
           std::ranges::any_of(registry->leasedRecordURLs, ofAccount);
}

} // namespace orvane
