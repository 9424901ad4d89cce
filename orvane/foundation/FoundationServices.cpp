/*
 * Builds the foundation services from the platform ports. The channel contract is resolved before
 * anything else. The designated initializers then run in declaration order, so the loggers,
 * defaults suite, private file boundary, baked config and redirect delegate are created in that
 * sequence.
 */
#include "orvane/foundation/FoundationServices.h"

#include "orvane/foundation/RequiredChannelContract.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "platform/Preferences.h"
#include "platform/Process.h"

namespace orvane {

FoundationServices FoundationServices::make(const Ports& platform) {
    const std::optional<std::string> identifier = platform.process.bundleIdentifier();
    // Only this reference's address is stored as channelContract, so the referenced contract must
    // outlive the returned services.
    const AppChannelNamespace::Contract& contract = requireChannelContract(identifier);
    return FoundationServices{
        .channelContract = &contract,
        .loggers = Loggers::make(platform.log, platform.process),
        .channelDefaults = makeChannelDefaults(platform.preferences, platform.process),
        .privateFiles = std::make_unique<PrivateFileBoundary>(platform.fileSystem, platform.process, platform.crypto),
        .bakedClientConfig = std::make_unique<BakedClientConfig>(platform.process),
        .redirectDelegate = std::make_unique<AcceptanceRedirectDelegate>(platform.process),
    };
}

} // namespace orvane
