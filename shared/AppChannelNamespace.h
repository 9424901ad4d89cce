#pragma once

#include "shared/AppChannel.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane {

// The fixed table from bundle identifier to build channel and the channel's namespace: Keychain services, the name
// of the defaults suite, the prefix of namespaced defaults keys and the private folder's name. Everything the
// application persists or authenticates is partitioned by it, so builds of different channels installed side by side
// never share settings, Keychain items or files. Compiled into both executables; both hold the same rows.
class AppChannelNamespace {
public:
    struct Contract {
        AppChannel channel;
        std::set<std::string, std::less<>> bundleIdentifiers;
        std::string authService;
        std::string termsService;
        std::string customASRService;
        std::string customASRAccountPrefix;
        std::string applicationSupportDirectoryName;
        std::string userDefaultsSuiteName;
        std::string userDefaultsKeyPrefix;
        bool allowsLocalSecretFile;
        bool allowsDevelopmentURLScheme;
        bool authUsesLegacyMacOSKeychain;
        AppAuthenticationExperience authenticationExperience;

        bool operator==(const Contract&) const = default;
    };

    AppChannelNamespace() = delete;

    // The contract of a bundle identifier, or null when none claims it (no identifier, an unknown one, or one that
    // differs from a listed identifier in case, white space or suffix). The pointer stays valid for the whole process:
    // the table is built once, on first use, and never changes.
    static const Contract* contract(std::optional<std::string_view> bundleIdentifier);

    // The seven rows of the table, in channel order (the account-flow-test contract is not among them).
    static const Contract& tableRow(AppChannel channel);

    // A namespaced defaults key: the contract's key prefix, ".", and the key name.
    static std::string namespacedKey(const Contract& contract, std::string_view name);
};

} // namespace orvane
