/*
 * Resolves a Boolean feature flag on every call, in a fixed order: a Boolean stored in the channel
 * defaults wins, then the build's Info value, then the caller's fallback.
 */
#include "orvane/foundation/FeatureFlag.h"

#include "platform/Process.h"

namespace orvane {

std::optional<bool> bakedFeatureDefault(const platform::Process& process, std::string_view infoKey) {
    return process.infoBool(infoKey);
}

bool resolveFeatureFlag(const ChannelDefaults& defaults, const platform::Process& process, std::string_view key,
                        std::string_view infoKey, bool fallback) {
    if (const std::optional<bool> stored = defaults.boolValue(key)) {
        return *stored;
    }
    // Reached only when the suite holds no Boolean under `key`.
    return bakedFeatureDefault(process, infoKey).value_or(fallback);
}

} // namespace orvane
