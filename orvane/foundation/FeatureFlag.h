#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <optional>
#include <string_view>

namespace orvane {
namespace platform {
class Process;
}

// The build's default of a feature flag: a Boolean Info value named "OV…DefaultEnabled"; none when absent or of
// another type.
std::optional<bool> bakedFeatureDefault(const platform::Process& process, std::string_view infoKey);

// A Boolean feature flag as most of its readers resolve it, on every read: a Boolean stored under `key` in the
// channel defaults wins (a value of another type counts as unset); otherwise the baked Info default; otherwise
// `fallback`. Readers whose rule differs (a presence test first, another type allowed) read the suite themselves.
bool resolveFeatureFlag(const ChannelDefaults& defaults, const platform::Process& process, std::string_view key,
                        std::string_view infoKey, bool fallback);

} // namespace orvane
