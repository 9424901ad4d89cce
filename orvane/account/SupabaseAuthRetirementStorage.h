#pragma once

#include "platform/Preferences.h"
#include "shared/AppChannelNamespace.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

// The persisted "session retired" flag of one Keychain service. A retired session must stay retired across
// launches, so a write that could not be made durable is reported to the caller instead of passing as done.
struct SupabaseAuthRetirementStorage {
    using StoreResult = std::expected<void, platform::PreferencesError>;

    std::function<bool()> load;
    std::function<StoreResult(bool)> store;

    // "<key prefix>.supabaseAuth.sessionRetired.v2.<keychain service>" of the channel's defaults suite.
    static std::string retiredFlagKey(const AppChannelNamespace::Contract& contract, std::string_view keychainService);
    // Reads and writes the flag in `channelDefaults`; an absent key loads as false.
    static SupabaseAuthRetirementStorage makeDefault(std::shared_ptr<platform::PreferencesSuite> channelDefaults,
                                                     const AppChannelNamespace::Contract& contract,
                                                     std::string_view keychainService);
};

} // namespace orvane
