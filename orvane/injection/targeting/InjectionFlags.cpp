/*
 * Decides whether each injection switch is on by reading the channel defaults afresh on every
 * call; nothing is cached. Most switches go through one of two readers: flagOnUnlessStored treats
 * an absent key as on, and flagOnWhenStored treats it as off. Two switches read the Boolean
 * directly, with true as the fallback. The three Escape-cancel and undo switches add two further
 * sources: the process's Info value, then whether its bundle identifier is in a fixed set.
 */
#include "orvane/injection/targeting/InjectionFlags.h"

#include "platform/Process.h"

#include <set>
#include <string>

namespace orvane {
namespace {

// The set is built once, on the first call, and shared afterwards. The transparent comparator lets
// contains take the key without building a new std::string.
const std::set<std::string, std::less<>>& ownBundleIdentifiers() {
    static const std::set<std::string, std::less<>> kOwn = {
        "com.varnel.dictation",
        "com.varnel.dictation.prod",
        "com.varnel.dictation.dev",
        "com.varnel.dictation.ui",
    };
    return kOwn;
}

// Precedence is a Boolean stored under key, then the Info default, then membership of the bundle
// identifier in the fixed set. A process without a bundle identifier falls to off. For example,
// nothing stored, no Info value and an identifier outside the set give false.
bool escapeCancelUndoFlag(const ChannelDefaults& defaults, const platform::Process& process, std::string_view key) {
    const auto infoDefault = escapeCancelUndoDefaultFromInfoPlist(process);
    const auto bundleIdentifier = process.bundleIdentifier();
    if (const auto stored = defaults.boolValue(key)) {
        return *stored;
    }
    if (infoDefault) {
        return *infoDefault;
    }
    if (!bundleIdentifier) {
        return false;
    }
    return ownBundleIdentifiers().contains(*bundleIdentifier);
}

} // namespace

// A stored value that boolValue cannot read as a Boolean gives off here, unlike an absent key,
// which gives on.
bool flagOnUnlessStored(const ChannelDefaults& defaults, std::string_view key) {
    if (!defaults.hasObject(key)) {
        return true;
    }
    return defaults.boolValue(key).value_or(false);
}

// An absent key and a non-Boolean stored value both give off; only a stored true gives on.
bool flagOnWhenStored(const ChannelDefaults& defaults, std::string_view key) {
    return defaults.boolValue(key).value_or(false);
}

bool injectionShadowEnabled(const ChannelDefaults& defaults) {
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

bool axRescueEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::axRescue);
}

bool electronPostFinalizationReprobeEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::electronPostFinalizationReprobe);
}

bool telegramSearchDictationEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::telegramSearchDictation);
}

bool blindFastPathEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::blindFastPath);
}

bool electronChatForceSyntheticPasteEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::electronChatForceSyntheticPaste);
}

bool deadElectronChatBlindPasteEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::deadElectronChatBlindPaste);
}

bool codexBlindPayloadTrailingSpaceEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::codexBlindPayloadTrailingSpace);
}

bool electronFocusRetryEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::electronFocusRetry);
}

// Defaults to off, as do the warm keeper, cold-tab and inject-time switches below.
bool discordSmartInsertionEnabled(const ChannelDefaults& defaults) {
    return flagOnWhenStored(defaults, injection_flag_key::discordSmartInsertion);
}

bool chromiumAXWarmKeeperEnabled(const ChannelDefaults& defaults) {
    return flagOnWhenStored(defaults, injection_flag_key::chromiumAXWarmKeeper);
}

bool chromiumAXWarmKeeperCodexEnabled(const ChannelDefaults& defaults) {
    // The fallback true applies both when nothing is stored and when the stored value is not a
    // Boolean, so only a stored false turns it off. flagOnUnlessStored would read the non-Boolean
    // case as off instead.
    return defaults.boolValue(injection_flag_key::chromiumAXWarmKeeperCodex).value_or(true);
}

bool browserDarkTreeBlindPasteEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::browserDarkTreeBlindPaste);
}

bool browserColdTabBlindPasteEnabled(const ChannelDefaults& defaults) {
    return flagOnWhenStored(defaults, injection_flag_key::browserColdTabBlindPaste);
}

bool browserInjectTimeRescueEnabled(const ChannelDefaults& defaults) {
    return flagOnWhenStored(defaults, injection_flag_key::browserInjectTimeRescue);
}

bool electronAXWarmupEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::electronAXWarmup);
}

bool electronAutoDetectEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, injection_flag_key::electronAutoDetect);
}

// The fallback that escapeCancelUndoFlag uses when no Boolean is stored in the defaults.
std::optional<bool> escapeCancelUndoDefaultFromInfoPlist(const platform::Process& process) {
    return process.infoBool(kEscapeCancelUndoDefaultInfoKey);
}

// The three Escape-cancel and undo switches share one precedence and differ only in the stored
// key. A stored Boolean can therefore turn one of them off while the others still follow the Info
// default.
bool escapeCancelInFlightEnabled(const ChannelDefaults& defaults, const platform::Process& process) {
    return escapeCancelUndoFlag(defaults, process, injection_flag_key::escapeCancelInFlight);
}

bool undoCancelBannerEnabled(const ChannelDefaults& defaults, const platform::Process& process) {
    return escapeCancelUndoFlag(defaults, process, injection_flag_key::undoCancelBanner);
}

bool undoRestoreBoundaryAwareEnabled(const ChannelDefaults& defaults, const platform::Process& process) {
    return escapeCancelUndoFlag(defaults, process, injection_flag_key::undoRestoreBoundaryAware);
}

// Read the same way as the Codex warm keeper: only a stored Boolean false turns it off.
bool clipboardEarlyLandingWatchEnabled(const ChannelDefaults& defaults) {
    return defaults.boolValue(injection_flag_key::clipboardEarlyLandingWatch).value_or(true);
}

} // namespace orvane
