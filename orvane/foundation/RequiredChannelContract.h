#pragma once

#include "shared/AppChannelNamespace.h"

#include <optional>
#include <string_view>

namespace orvane {

// The channel contract of the running build's bundle identifier. A bundle identifier outside the channel table is a
// fatal configuration error of the build: there is no fallback namespace, so settings, secrets and files could land
// in another channel's store. This writes a clear message to standard error and stops the process at once.
const AppChannelNamespace::Contract& requireChannelContract(std::optional<std::string_view> bundleIdentifier);

} // namespace orvane
