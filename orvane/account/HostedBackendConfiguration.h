#pragma once

#include "orvane/foundation/BakedClientConfig.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The hosted backend a build talks to: its address (an https origin) and the public anonymous key the client sends
// with every request. The key is project configuration, not a user credential.
struct HostedBackendConfiguration {
    std::string url;
    std::string anonKey;

    friend bool operator==(const HostedBackendConfiguration&, const HostedBackendConfiguration&) = default;
};

using ProcessEnvironment = std::map<std::string, std::string, std::less<>>;

// Builds that must not reach any backend get an address under the reserved "invalid" top-level domain, which never
// resolves, and a publishable key the backend refuses: the client can still be built, no request succeeds.
inline constexpr std::string_view kInvalidHostedBackendURL = "https://unconfigured-project.invalid";
inline constexpr std::string_view kInvalidHostedBackendAnonKey = "sb_publishable_unconfigured_placeholder";

// Deployment values baked beside the executable.
inline constexpr std::string_view kWebsiteURLInfoKey = "OVWebsiteURL";
inline constexpr std::string_view kSupabaseURLEnvironmentVariable = "SUPABASE_URL";
inline constexpr std::string_view kSupabaseAnonKeyEnvironmentVariable = "SUPABASE_ANON_KEY";

HostedBackendConfiguration invalidHostedBackendConfiguration();

// The baked default address and built-in key. A build without them (or with an unusable address) gets the invalid
// placeholder, so a packaging mistake fails closed instead of sending the key elsewhere.
HostedBackendConfiguration defaultHostedBackendConfiguration(const BakedClientConfig::InfoDictionary* info);

// Chooses the address and key by build: the bundle identifier's channel, the client authentication mode, the
// environment (static-key builds only) and the Info values (the bt build's override).
HostedBackendConfiguration resolveHostedBackendConfiguration(const ProcessEnvironment& environment,
                                                             BakedClientConfig::ClientAuthMode mode,
                                                             std::optional<std::string_view> bundleIdentifier,
                                                             const BakedClientConfig::InfoDictionary* info);

// An override address is taken only as a bare https origin: lower-case scheme, a host, no credentials, port, query
// or fragment, and no path beyond "/". Returns the address text.
std::optional<std::string> isAcceptableBackendOverrideURL(std::string_view text);

// E-mail registration builds reach the default project through the website's origin; every other build, and any
// other project, is reached directly. `websiteURL` is the baked website origin.
std::string hostedBackendClientBaseURL(std::string_view url, bool isEmailRegistration, std::string_view defaultURL,
                                       std::string_view websiteURL);

} // namespace orvane
