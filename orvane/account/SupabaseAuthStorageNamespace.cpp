/*
 * Works out where a build channel keeps its hosted-backend session. The Keychain service and
 * backend come straight from contract fields. The session item's key is derived from the host of
 * the backend address.
 */
#include "orvane/account/SupabaseAuthStorageNamespace.h"

#include "platform/network/HttpUrl.h"
#include "shared/BundleIdentifiers.h"

namespace orvane {

const std::string& SupabaseAuthStorageNamespace::keychainService(const AppChannelNamespace::Contract& contract) {
    return contract.authService;
}

SupabaseAuthStorageNamespace::KeychainBackend
SupabaseAuthStorageNamespace::keychainBackend(const AppChannelNamespace::Contract& contract) {
    return contract.authUsesLegacyMacOSKeychain ? KeychainBackend::legacyMacOS : KeychainBackend::sdkDefault;
}

bool SupabaseAuthStorageNamespace::allowsLegacySessionMigration(const AppChannelNamespace::Contract& contract) {
    // Migration is refused only when the contract uses the SDK default backend and the channel is
    // ordinaryTest; a legacy-keychain contract allows it on any channel.
    return keychainBackend(contract) == KeychainBackend::legacyMacOS || contract.channel != AppChannel::ordinaryTest;
}

std::optional<std::string>
SupabaseAuthStorageNamespace::sessionStorageKey(std::string_view url,
                                                std::optional<std::string_view> bundleIdentifier) {
    const std::optional<platform::HttpUrl> parsed = platform::HttpUrl::parse(url);
    if (!parsed) {
        return std::nullopt;
    }
    std::string_view host = parsed->host;
    // Leading dots are stripped first, so ".abc.example.co" still yields the label "abc".
    while (host.starts_with('.')) {
        host.remove_prefix(1);
    }
    const std::string_view label = host.substr(0, host.find('.'));
    if (label.empty()) {
        return std::nullopt;
    }
    std::string key = "sb-" + std::string(label) + "-auth-token";
    // An absent bundle identifier never matches, so it gets no prefix.
    if (bundleIdentifier == kOrdinaryTestBundleIdentifier) {
        key = "ordinary-test." + key;
    }
    return key;
}

} // namespace orvane
