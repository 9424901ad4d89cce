/*
 * Builds the preferences key of the retired flag, plus a load and store pair bound to that key.
 */
#include "orvane/account/SupabaseAuthRetirementStorage.h"

namespace orvane {

std::string SupabaseAuthRetirementStorage::retiredFlagKey(const AppChannelNamespace::Contract& contract,
                                                          std::string_view keychainService) {
    return AppChannelNamespace::namespacedKey(contract,
                                              "supabaseAuth.sessionRetired.v2." + std::string(keychainService));
}

SupabaseAuthRetirementStorage
SupabaseAuthRetirementStorage::makeDefault(std::shared_ptr<platform::PreferencesSuite> channelDefaults,
                                           const AppChannelNamespace::Contract& contract,
                                           std::string_view keychainService) {
    std::string key = retiredFlagKey(contract, keychainService);
    // Each closure holds its own copy of the key and of the shared suite pointer, so the pair
    // keeps the suite alive after makeDefault returns. Store passes the suite's result through
    // unchanged.
    return {
        [defaults = channelDefaults, key] { return defaults->boolValue(key).value_or(false); },
        [defaults = channelDefaults, key](bool retired) -> StoreResult {
            return defaults->set(key, platform::PropertyValue(retired));
        },
    };
}

} // namespace orvane
