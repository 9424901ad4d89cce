#pragma once

#include "orvane/foundation/AcceptanceRedirectDelegate.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/foundation/Loggers.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "shared/AppChannelNamespace.h"

#include <memory>

namespace orvane {
namespace platform {
class Crypto;
class FileSystem;
class Log;
class Preferences;
class Process;
} // namespace platform

// The foundation's process-wide services, made once by the composition root (in this order: the channel contract,
// which stops a build whose bundle identifier belongs to no channel before anything else is touched; the loggers; the
// channel defaults suite; the private file boundary; the baked configuration; the redirect rule) and handed down to
// every service that needs them. The ports must outlive it.
struct FoundationServices {
    const AppChannelNamespace::Contract* channelContract;
    Loggers loggers;
    std::shared_ptr<ChannelDefaults> channelDefaults;
    std::unique_ptr<PrivateFileBoundary> privateFiles;
    std::unique_ptr<BakedClientConfig> bakedClientConfig;
    std::unique_ptr<AcceptanceRedirectDelegate> redirectDelegate;

    // The ports the foundation uses; nothing else of the platform reaches it.
    struct Ports {
        platform::Process& process;
        platform::Log& log;
        platform::Preferences& preferences;
        platform::FileSystem& fileSystem;
        platform::Crypto& crypto;
    };

    static FoundationServices make(const Ports& ports);
};

} // namespace orvane
