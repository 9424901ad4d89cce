#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// True when `host`, in any letter case, contains the domain of an outside speech-to-text API: such an endpoint is
// never the backend relay, so no backend path or bearer goes there.
bool isOutsideProviderHost(std::string_view host);

// `path` on the endpoint `base` (same scheme, host and port; no query or fragment); none when `base` does not parse or
// its host is an outside provider's.
std::optional<std::string> backendRelayURL(std::string_view base, std::string_view path);

} // namespace orvane
