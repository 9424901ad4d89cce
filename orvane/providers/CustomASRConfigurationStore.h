#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/providers/CustomASRConfiguration.h"
#include "orvane/providers/CustomASRProfileSlot.h"
#include "shared/AppChannelNamespace.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace platform {
class KeychainItems;
class NotificationCenter;
} // namespace platform

// The user's custom speech-to-text profiles, one per numbered slot, with one slot active. Profile texts, the slot
// list and the active slot live in the channel defaults suite; each slot's API key lives only in the Keychain, and a
// stored profile text carries "__stored_in_keychain__" where a key is stored. The store keeps nothing in memory:
// every call reads the suite and the Keychain afresh. Slot 1 of a user of the older single-profile settings reads as
// their conversion until it is first saved.
class CustomASRConfigurationStore {
public:
    static constexpr std::string_view kDidChangeNotification = "Orvane.CustomASRConfigurationStore.didChange";
    static constexpr std::string_view kProfileKey = "customASR.profileJSON.v2";
    static constexpr std::string_view kActiveProfileKey = "customASR.activeProfile.v2";
    static constexpr std::string_view kProfileListKey = "customASR.profileList.v2";
    static constexpr std::string_view kLegacyEndpointKey = "customASR.endpoint.v2";
    static constexpr std::string_view kLegacyModelKey = "customASR.model.v2";
    static constexpr std::string_view kLegacyPromptKey = "customASR.prompt.v2";
    static constexpr std::string_view kLegacyParametersKey = "customASR.parametersJSON.v2";

    struct LegacyValues {
        std::string endpoint;
        std::string model;
        std::string prompt;
        std::string parametersText;
        std::string apiKey;
    };

    // The ports and the contract must outlive the store.
    CustomASRConfigurationStore(platform::KeychainItems& keychain, platform::NotificationCenter& notifications,
                                const AppChannelNamespace::Contract& contract);

    // The known slots, ascending: the stored list's positive numbers, slot 1 and the active slot.
    std::vector<CustomASRProfileSlot> profiles(const ChannelDefaults& defaults) const;
    // A missing value, 0, 1 or a negative value reads as slot 1.
    CustomASRProfileSlot activeProfile(const ChannelDefaults& defaults) const;
    // Throws PreferencesError when the suite cannot keep the change.
    void saveProfiles(std::vector<CustomASRProfileSlot> slots, ChannelDefaults& defaults) const;
    // Lists the slot if needed, makes it active and announces the change. Throws PreferencesError.
    void selectProfile(CustomASRProfileSlot slot, ChannelDefaults& defaults) const;

    // The slot's stored text unchecked; else the example profile (slot 1: the older settings' conversion when they
    // make a valid profile). Never fails.
    std::string profileText(CustomASRProfileSlot slot, const ChannelDefaults& defaults) const;
    // The example profile, with the Keychain marker when the slot has a key. Never fails.
    std::string defaultProfileText(CustomASRProfileSlot slot) const;

    // Validates the text with the slot's key, keeps the resolved key in the Keychain, stores the text in its stored
    // form and makes the slot active. Throws CustomASRConfigurationError (nothing written), CustomASRKeychainError
    // (nothing written to the suite) or PreferencesError.
    void saveProfileText(std::string_view text, CustomASRProfileSlot slot, ChannelDefaults& defaults) const;
    // A new slot (one above the largest listed) holding a copy of the source slot's profile and key, made active.
    // Throws as `saveProfileText`.
    CustomASRProfileSlot addProfile(CustomASRProfileSlot source, bool useActiveSlotAsSource,
                                    ChannelDefaults& defaults) const;

    // The slot's key; empty when there is none or it cannot be read. For display only: writers use the strict read.
    std::string storedAPIKey(CustomASRProfileSlot slot) const;
    // Adds, replaces or (for an empty key) deletes the slot's item, as a save the user asked for: a locked Keychain
    // shows its unlock prompt. Throws CustomASRKeychainError.
    void storeAPIKey(std::string_view key, CustomASRProfileSlot slot) const;

    // The stored form: pretty-printed, keys sorted, slashes not escaped, `apiKeyText` as "api_key".
    static std::string renderProfileText(const CustomASRConfiguration& configuration, std::string_view apiKeyText);
    LegacyValues readLegacyValues(const ChannelDefaults& defaults) const;

    // The suite key of a name, with the channel's prefix.
    std::string defaultsKey(std::string_view name) const;

private:
    std::string profileKey(CustomASRProfileSlot slot) const;
    std::string legacyProfileText(const ChannelDefaults& defaults) const;
    // The slot's key for a change that depends on it: a Keychain that cannot answer throws instead of reading as
    // "no key", which would make a save delete the stored key. Part of a save the user asked for: a locked Keychain
    // shows its unlock prompt.
    std::string storedAPIKeyForChange(CustomASRProfileSlot slot) const;
    // The profile text parsed with the slot's key for a change (as `storedAPIKeyForChange`).
    CustomASRConfigurationDocument parseWithStoredKey(std::string_view text, CustomASRProfileSlot slot) const;
    // Whether the slot has a key, read as `storedAPIKey` reads it.
    bool hasStoredAPIKey(CustomASRProfileSlot slot) const;
    void writeProfile(const CustomASRConfigurationDocument& document, CustomASRProfileSlot slot,
                      ChannelDefaults& defaults) const;
    void writeActive(CustomASRProfileSlot slot, ChannelDefaults& defaults) const;
    void announceChange() const;

    platform::KeychainItems& keychain_;
    platform::NotificationCenter& notifications_;
    const AppChannelNamespace::Contract& contract_;
};

} // namespace orvane
