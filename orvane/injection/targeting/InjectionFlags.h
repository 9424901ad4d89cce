#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <optional>
#include <string_view>

namespace orvane::platform {
class Process;
}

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
inline constexpr std::string_view escapeCancelInFlight = "escapeCancelInFlightEnabled";
inline constexpr std::string_view undoCancelBanner = "undoCancelBannerEnabled";
inline constexpr std::string_view undoRestoreBoundaryAware = "undoRestoreBoundaryAwareEnabled";
inline constexpr std::string_view clipboardEarlyLandingWatch = "clipboardEarlyLandingWatchEnabled";
inline constexpr std::string_view clipboardEarlyLandingPromoteOnInvalid =
    "clipboardEarlyLandingPromoteOnInvalidEnabled";
// Capture and its repairs.
inline constexpr std::string_view browserMenuFocusProbe = "browserMenuFocusProbeEnabled";
inline constexpr std::string_view browserMenuFocusRescue = "browserMenuFocusRescueEnabled";
inline constexpr std::string_view browserDeadPressTargetRescue = "browserDeadPressTargetRescueEnabled";
inline constexpr std::string_view browserInjectTimeRescue = "browserInjectTimeRescueEnabled";
inline constexpr std::string_view browserDirectFocusRescue = "browserDirectFocusRescueEnabled";
inline constexpr std::string_view electronFocusRetry = "electronFocusRetryEnabled";
inline constexpr std::string_view axRescue = "axRescueEnabled";
inline constexpr std::string_view electronPostFinalizationReprobe = "electronPostFinalizationReprobeEnabled";
inline constexpr std::string_view browserDarkTreeBlindPaste = "browserDarkTreeBlindPasteEnabled";
inline constexpr std::string_view electronAutoDetect = "electronAutoDetectEnabled";
inline constexpr std::string_view telegramSearchDictation = "telegramSearchDictationEnabled";
// The pipeline's checks before activation.
inline constexpr std::string_view electronReprobeDualSurface = "electronReprobeDualSurfaceEnabled";
inline constexpr std::string_view electronColdInjectWait = "electronColdInjectWaitEnabled";
// An integer: the cold-inject wait's budget in milliseconds.
inline constexpr std::string_view electronColdInjectWaitBudgetMs = "electronColdInjectWaitBudgetMs";
// The service.
inline constexpr std::string_view wedgeBlindPasteProbe = "wedgeBlindPasteProbeEnabled";
inline constexpr std::string_view electronLandingShadow = "electronLandingShadowEnabled";
inline constexpr std::string_view electronLandingAB = "electronLandingABEnabled";
inline constexpr std::string_view electronFailOpenEnforce = "electronFailOpenEnforceEnabled";
// The injection rescues.
inline constexpr std::string_view blindFastPath = "blindFastPathEnabled";
inline constexpr std::string_view electronChatForceSyntheticPaste = "electronChatForceSyntheticPasteEnabled";
inline constexpr std::string_view deadElectronChatBlindPaste = "deadElectronChatBlindPasteEnabled";
inline constexpr std::string_view codexBlindPayloadTrailingSpace = "codexBlindPayloadTrailingSpaceEnabled";
inline constexpr std::string_view discordSmartInsertion = "discordSmartInsertionEnabled";
inline constexpr std::string_view chromiumAXWarmKeeper = "chromiumAXWarmKeeperEnabled";
inline constexpr std::string_view chromiumAXWarmKeeperCodex = "chromiumAXWarmKeeperCodexEnabled";
inline constexpr std::string_view browserColdTabBlindPaste = "browserColdTabBlindPasteEnabled";
inline constexpr std::string_view browserWebAreaRootedRescue = "browserWebAreaRootedRescueEnabled";
inline constexpr std::string_view electronAXWarmup = "electronAXWarmupEnabled";
inline constexpr std::string_view safariColdAXProbe = "safariColdAXProbeEnabled";
inline constexpr std::string_view safariColdContainerAbort = "safariColdContainerAbortEnabled";
inline constexpr std::string_view safariColdInjectSubstitute = "safariColdInjectSubstituteEnabled";
inline constexpr std::string_view electronComposerVisibilityGate = "electronComposerVisibilityGateEnabled";
inline constexpr std::string_view axGeoProbe = "axGeoProbeEnabled";
inline constexpr std::string_view electronLandingDirectComposerProbe = "electronLandingDirectComposerProbeEnabled";
inline constexpr std::string_view electronLandingAXObserverSpike = "electronLandingAXObserverSpikeEnabled";
// A user setting rather than a switch: the pasted text stays on the clipboard as plain text.
inline constexpr std::string_view keepLastDictationInClipboard = "Tavrin.keepLastDictationInClipboard";
} // namespace injection_flag_key

// The Info value that, when present as a Boolean, is the default of the Escape-cancel and undo switches.
inline constexpr std::string_view kEscapeCancelUndoDefaultInfoKey = "OVEscapeCancelUndoDefaultEnabled";

// On unless a value is stored under `key`; then on only when that value is the Boolean true.
bool flagOnUnlessStored(const ChannelDefaults& defaults, std::string_view key);
// On only when the Boolean true is stored under `key`.
bool flagOnWhenStored(const ChannelDefaults& defaults, std::string_view key);

bool injectionShadowEnabled(const ChannelDefaults& defaults);
bool unknownHostBlindFloorEnabled(const ChannelDefaults& defaults);
bool unknownHostBlindFloorCounterfactualEnabled(const ChannelDefaults& defaults);
bool terminalElectronChatBlindPasteEnabled(const ChannelDefaults& defaults);
bool plannerMetadataTracePersistenceEnabled(const ChannelDefaults& defaults);

// The rescue switches that are on unless switched off, and the Discord switch that is off unless switched on.
bool axRescueEnabled(const ChannelDefaults& defaults);
bool electronPostFinalizationReprobeEnabled(const ChannelDefaults& defaults);
bool telegramSearchDictationEnabled(const ChannelDefaults& defaults);
bool blindFastPathEnabled(const ChannelDefaults& defaults);
bool electronChatForceSyntheticPasteEnabled(const ChannelDefaults& defaults);
bool deadElectronChatBlindPasteEnabled(const ChannelDefaults& defaults);
bool codexBlindPayloadTrailingSpaceEnabled(const ChannelDefaults& defaults);
bool electronFocusRetryEnabled(const ChannelDefaults& defaults);
bool discordSmartInsertionEnabled(const ChannelDefaults& defaults);
// The Chromium warm keeper: off unless switched on; its Codex variant on unless a Boolean false is stored (a value of
// another type counts as unset).
bool chromiumAXWarmKeeperEnabled(const ChannelDefaults& defaults);
bool chromiumAXWarmKeeperCodexEnabled(const ChannelDefaults& defaults);
bool browserDarkTreeBlindPasteEnabled(const ChannelDefaults& defaults);
bool browserColdTabBlindPasteEnabled(const ChannelDefaults& defaults);
bool browserInjectTimeRescueEnabled(const ChannelDefaults& defaults);
bool electronAXWarmupEnabled(const ChannelDefaults& defaults);
bool electronAutoDetectEnabled(const ChannelDefaults& defaults);

// The main bundle's Info value for the Escape-cancel and undo default, when it is a Boolean.
std::optional<bool> escapeCancelUndoDefaultFromInfoPlist(const platform::Process& process);
// The Escape-cancel and undo switches: a Boolean stored in the defaults decides (any other stored value counts as
// unset); else the Info default; else on only for the application's own bundle identifiers.
bool escapeCancelInFlightEnabled(const ChannelDefaults& defaults, const platform::Process& process);
bool undoCancelBannerEnabled(const ChannelDefaults& defaults, const platform::Process& process);
bool undoRestoreBoundaryAwareEnabled(const ChannelDefaults& defaults, const platform::Process& process);
// On unless a Boolean false is stored (a value of another type counts as unset).
bool clipboardEarlyLandingWatchEnabled(const ChannelDefaults& defaults);

} // namespace orvane
