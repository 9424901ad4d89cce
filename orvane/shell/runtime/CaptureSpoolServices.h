#pragma once

#include "orvane/capture/AudioCaptureRecoverySpoolFiles.h"
#include "orvane/capture/CaptureRecoveryPrivacyDiscards.h"
#include "orvane/capture/CaptureSpoolRegistry.h"

#include <memory>
#include <string_view>

namespace orvane {
class PrivateFileBoundary;
namespace concurrency {
class Runtime;
}
namespace platform {
class Crypto;
}

// The capture spool's process-wide parts: the registry of spool files the process holds, the spool file operations
// and the record of privacy erasures with its queue. The process entry makes them before the application object,
// because the quit decision needs the erasures from the first quit on, and hands them to the graph. Nothing here
// touches the disk until an erasure is asked for.
struct CaptureSpoolServices {
    std::shared_ptr<CaptureSpoolRegistry> registry;
    std::unique_ptr<AudioCaptureRecoverySpoolFiles> files;
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> privacyDiscards;

    // `privateFiles` and `crypto` must outlive the result.
    static CaptureSpoolServices make(const PrivateFileBoundary& privateFiles, platform::Crypto& crypto,
                                     concurrency::Runtime& runtime);

    // Whether a spool file of the account (its namespace directory name) is still held by this process, by a live
    // writer or a lease. Any thread.
    bool holdsSpoolOf(std::string_view namespaceDirectoryName) const;
};

} // namespace orvane
