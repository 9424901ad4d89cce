#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <string_view>

namespace orvane {

// The injection switches of the channel defaults, read anew at every use so a change applies to the next delivery.
// Two reading rules exist: a flag that is on unless switched off ("true when absent": a stored Boolean decides, any
// other stored value reads as off), and a flag that is off unless switched on (a plain Boolean reading).
namespace injection_flag_key {
inline constexpr std::string_view injectionShadow = "injectionShadowEnabled";
inline constexpr std::string_view transportSafetyGateShadow = "transportSafetyGateShadowEnabled";
inline constexpr std::string_view transportSafetyGateEnforce = "transportSafetyGateEnforceEnabled";
inline constexpr std::string_view unknownHostBlindFloor = "unknownHostBlindFloorEnabled";
inline constexpr std::string_view unknownHostBlindFloorCounterfactual = "unknownHostBlindFloorCounterfactualEnabled";
inline constexpr std::string_view terminalElectronChatBlindPaste = "terminalElectronChatBlindPasteEnabled";
inline constexpr std::string_view plannerMetadataTracePersistence = "plannerMetadataTracePersistenceEnabled";
inline constexpr std::string_view safariWebClipboardRouting = "safariWebClipboardRoutingEnabled";
inline constexpr std::string_view transportClipboardPrimary = "transportClipboardPrimaryEnabled";
inline constexpr std::string_view transportClipboardNativeChat = "transportClipboardNativeChatEnabled";
} // namespace injection_flag_key

// On unless a value is stored under `key`; then on only when that value is the Boolean true.
bool flagOnUnlessStored(const ChannelDefaults& defaults, std::string_view key);
// On only when the Boolean true is stored under `key`.
bool flagOnWhenStored(const ChannelDefaults& defaults, std::string_view key);

bool injectionShadowEnabled(const ChannelDefaults& defaults);
bool unknownHostBlindFloorEnabled(const ChannelDefaults& defaults);
bool unknownHostBlindFloorCounterfactualEnabled(const ChannelDefaults& defaults);
bool terminalElectronChatBlindPasteEnabled(const ChannelDefaults& defaults);
bool plannerMetadataTracePersistenceEnabled(const ChannelDefaults& defaults);

} // namespace orvane
