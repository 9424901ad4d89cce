/*
 * Reads injection switches from the channel defaults under the two rules, and binds each named
 * flag shown here to the on-unless-stored rule.
 */
#include "orvane/injection/InjectionFlags.h"

namespace orvane {

bool flagOnUnlessStored(const ChannelDefaults& defaults, std::string_view key) {
    // Absent key: on. A stored value that boolValue cannot read as a Boolean falls to false.
    if (!defaults.hasObject(key)) {
        return true;
    }
    return defaults.boolValue(key).value_or(false);
}

bool flagOnWhenStored(const ChannelDefaults& defaults, std::string_view key) {
    // Absent and non-Boolean both read as off.
    return defaults.boolValue(key).value_or(false);
}

bool injectionShadowEnabled(const ChannelDefaults& defaults) {
    // Each of these reads on every call, so only a stored false (or non-Boolean) turns it off.
    return flagOnUnlessStored(defaults, injection_flag_key::injectionShadow);
}

bool unknownHostBlindFloorEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::unknownHostBlindFloor);
}

bool unknownHostBlindFloorCounterfactualEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::unknownHostBlindFloorCounterfactual);
}

bool terminalElectronChatBlindPasteEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::terminalElectronChatBlindPaste);
}

bool plannerMetadataTracePersistenceEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::plannerMetadataTracePersistence);
}

} // namespace orvane
