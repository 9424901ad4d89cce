#pragma once

#include "shared/AppChannelNamespace.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Where the session of the hosted-backend client lives for a build channel: the Keychain service, which keychain,
// and the key of the session item.
class SupabaseAuthStorageNamespace {
public:
    // The dev channel keeps its session in the file-based login keychain of older installations.
    enum class KeychainBackend { legacyMacOS, sdkDefault };

    // The account of the session item written by older client versions.
    static constexpr std::string_view kLegacySessionKey = "supabase.session";

    SupabaseAuthStorageNamespace() = delete;

    static const std::string& keychainService(const AppChannelNamespace::Contract& contract);
    static KeychainBackend keychainBackend(const AppChannelNamespace::Contract& contract);
    // The test channel must never read or write the item of older versions.
    static bool allowsLegacySessionMigration(const AppChannelNamespace::Contract& contract);

    // "sb-" + the first non-empty label of the address's host + "-auth-token", with "ordinary-test." in front in the
    // test channel's bundle. None when the address has no host label.
    static std::optional<std::string> sessionStorageKey(std::string_view url,
                                                        std::optional<std::string_view> bundleIdentifier);
};

} // namespace orvane
