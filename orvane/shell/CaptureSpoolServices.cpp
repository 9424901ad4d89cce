/*
 * Builds the capture spool services in dependency order: a shared registry first, then the spool
 * files that are handed it, then the privacy discards made over those files and the runtime.
 */
#include "orvane/shell/CaptureSpoolServices.h"

namespace orvane {

CaptureSpoolServices CaptureSpoolServices::make(const PrivateFileBoundary& privateFiles, platform::Crypto& crypto,
                                                concurrency::Runtime& runtime) {
    CaptureSpoolServices services;
    services.registry = std::make_shared<CaptureSpoolRegistry>();
    services.files = std::make_unique<AudioCaptureRecoverySpoolFiles>(privateFiles, crypto, services.registry);
    services.privacyDiscards = CaptureRecoveryPrivacyDiscards::make(*services.files, runtime);
    return services;
}

} // namespace orvane
