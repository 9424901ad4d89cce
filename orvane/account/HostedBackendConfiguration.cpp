/*
 * Picks the hosted backend's address and public key from the process environment, the baked info
 * dictionary, the auth mode and the bundle identifier. resolveHostedBackendConfiguration sends
 * each case to the environment rule, btInfoRule, the acceptance rule or the info dictionary's
 * default pair. Whenever a rule cannot produce a usable pair, it returns the invalid configuration
 * instead of failing. isAcceptableBackendOverrideURL limits overrides to bare https origins, and
 * hostedBackendClientBaseURL swaps the project's default address for the website address during
 * e-mail registration.
 */
#include "orvane/account/HostedBackendConfiguration.h"

#include "orvane/foundation/TextChecks.h"
#include "platform/network/HttpUrl.h"
#include "shared/AppChannelNamespace.h"
#include "shared/BundleIdentifiers.h"

#include <cstddef>

namespace orvane {
namespace {

using ClientAuthMode = BakedClientConfig::ClientAuthMode;
using HostedInfo = BakedClientConfig::InfoDictionary;

constexpr std::size_t kMinimumOverrideAnonKeyLength = 20;

// Gives none for a missing dictionary, a missing entry or a value that is not a string.
std::optional<std::string> hostedInfoString(const HostedInfo* info, std::string_view key) {
    if (info == nullptr) {
        return std::nullopt;
    }
    const auto found = info->find(key);
    if (found == info->end() || found->second.asString() == nullptr) {
        return std::nullopt;
    }
    return *found->second.asString();
}

std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Counts UTF-8 code points by skipping continuation bytes: "é" as bytes C3 A9 counts once,
        // since C3 & 0xC0 is 0xC0 but A9 & 0xC0 is 0x80.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// The environment may name any http or https address with a host; anything else keeps the default address.
std::optional<std::string> environmentBackendURL(const ProcessEnvironment& environment) {
    const auto found = environment.find(kSupabaseURLEnvironmentVariable);
    if (found == environment.end()) {
        return std::nullopt;
    }
    const std::optional<platform::HttpUrl> url = platform::HttpUrl::parse(found->second);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
        return std::nullopt;
    }
    // Returns the text as the environment gave it, not the parser's re-serialized form.
    return found->second;
}

// Each part can be replaced on its own: a rejected URL or a key that is empty after trimming
// leaves that part at its default.
HostedBackendConfiguration environmentRule(const ProcessEnvironment& environment, const HostedInfo* info) {
    HostedBackendConfiguration configuration = defaultHostedBackendConfiguration(info);
    if (auto url = environmentBackendURL(environment)) {
        configuration.url = std::move(*url);
    }
    const auto key = environment.find(kSupabaseAnonKeyEnvironmentVariable);
    if (key != environment.end()) {
        const std::string_view trimmed = trimmedWhitespaceAndNewlines(key->second);
        if (!trimmed.empty()) {
            configuration.anonKey = std::string(trimmed);
        }
    }
    return configuration;
}

HostedBackendConfiguration btInfoRule(const HostedInfo* info) {
    const std::optional<std::string> url = hostedInfoString(info, BakedClientConfig::kSupabaseURLKey);
    std::optional<std::string> key = hostedInfoString(info, BakedClientConfig::kSupabaseAnonKeyKey);
    if (key) {
        key = std::string(trimmedWhitespaceAndNewlines(*key));
    }
    // With no dictionary or neither override present, the default pair is used; any partial or bad
    // override below makes the whole configuration invalid rather than mixing it with defaults.
    if (info == nullptr || (!url && !key)) {
        return defaultHostedBackendConfiguration(info);
    }
    if (!url) {
        return invalidHostedBackendConfiguration();
    }
    const std::optional<std::string> accepted = isAcceptableBackendOverrideURL(*url);
    // A missing key, a rejected URL or a key shorter than 20 code points (not bytes) is refused.
    if (!accepted || !key || codePointCount(*key) < kMinimumOverrideAnonKeyLength) {
        return invalidHostedBackendConfiguration();
    }
    // Uses the normalized URL and the trimmed key.
    return {*accepted, *key};
}

HostedBackendConfiguration acceptanceRule(ClientAuthMode mode, std::string_view bundleIdentifier,
                                          const HostedInfo* info) {
    // The acceptance identifier works only in jwtOnly mode.
    if (mode != ClientAuthMode::jwtOnly) {
        return invalidHostedBackendConfiguration();
    }
    const BakedClientConfig::AcceptanceResult acceptance =
        BakedClientConfig::resolveAcceptanceRuntimeConfiguration(bundleIdentifier, info);
    if (!acceptance) {
        return invalidHostedBackendConfiguration();
    }
    return {acceptance->supabaseURL, acceptance->supabaseAnonKey};
}

} // namespace

HostedBackendConfiguration invalidHostedBackendConfiguration() {
    return {std::string(kInvalidHostedBackendURL), std::string(kInvalidHostedBackendAnonKey)};
}

HostedBackendConfiguration defaultHostedBackendConfiguration(const HostedInfo* info) {
    const std::optional<std::string> url = hostedInfoString(info, BakedClientConfig::kHostedBackendURLKey);
    const std::optional<std::string> key = hostedInfoString(info, BakedClientConfig::kHostedBackendAnonKeyKey);
    // Both entries must exist, the key must be non-empty and the URL must pass
    // parseHostedBackendURL.
    if (!url || !key || key->empty() || !BakedClientConfig::parseHostedBackendURL(*url)) {
        return invalidHostedBackendConfiguration();
    }
    return {*url, *key};
}

HostedBackendConfiguration resolveHostedBackendConfiguration(const ProcessEnvironment& environment, ClientAuthMode mode,
                                                             std::optional<std::string_view> bundleIdentifier,
                                                             const HostedInfo* info) {
    // Without a bundle identifier, only legacyStatic mode consults the environment.
    if (!bundleIdentifier) {
        return mode == ClientAuthMode::legacyStatic ? environmentRule(environment, info)
                                                    : defaultHostedBackendConfiguration(info);
    }
    // The joint-account identifier and any identifier with no channel contract are invalid in
    // every mode, checked before any other rule.
    if (*bundleIdentifier == kJointAccountBundleIdentifier ||
        AppChannelNamespace::contract(bundleIdentifier) == nullptr) {
        return invalidHostedBackendConfiguration();
    }
    if (*bundleIdentifier == kAcceptanceBundleIdentifier) {
        return acceptanceRule(mode, *bundleIdentifier, info);
    }
    // Comes before the bt check, so the bt identifier in legacyStatic mode still uses the
    // environment rule.
    if (mode == ClientAuthMode::legacyStatic) {
        return environmentRule(environment, info);
    }
    if (mode == ClientAuthMode::jwtOnly && *bundleIdentifier == kBtBundleIdentifier) {
        return btInfoRule(info);
    }
    return defaultHostedBackendConfiguration(info);
}

std::optional<std::string> isAcceptableBackendOverrideURL(std::string_view text) {
    // The parser lower-cases the scheme, so the exact spelling is checked on the text itself.
    if (!text.starts_with("https://")) {
        return std::nullopt;
    }
    const std::optional<platform::HttpUrl> url = platform::HttpUrl::parse(text);
    // Only a bare origin passes: no user info, explicit port, path other than empty or "/", query
    // or fragment.
    if (!url || url->host.empty() || url->userInfo || url->port || !(url->path.empty() || url->path == "/") ||
        url->query || url->fragment) {
        return std::nullopt;
    }
    // Returns the parser's string form, not the input text.
    return url->toString();
}

std::string hostedBackendClientBaseURL(std::string_view url, bool isEmailRegistration, std::string_view defaultURL,
                                       std::string_view websiteURL) {
    if (isEmailRegistration) {
        const std::optional<platform::HttpUrl> address = platform::HttpUrl::parse(url);
        const std::optional<platform::HttpUrl> projectDefault = platform::HttpUrl::parse(defaultURL);
        // Compares parsed addresses rather than raw text; an address that fails to parse is
        // returned unchanged.
        if (address && projectDefault && *address == *projectDefault) {
            return std::string(websiteURL);
        }
    }
    return std::string(url);
}

} // namespace orvane
