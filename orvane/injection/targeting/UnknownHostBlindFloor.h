#pragma once

#include "platform/Pasteboard.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane {

// What the general pasteboard holds, as far as a blind paste into an unknown host cares: whether overwriting it
// would lose something the user cannot get back.
enum class UnknownHostClipboardMetadata {
    empty,
    dictationTransientText, // our own marked write
    textUndecidable,        // one plain-text item: maybe the user's
    nonTextOrMultipleItems,
    restorableContent, // a pasteboard snapshot can put it back
    unsafeLazyProvider // it cannot be read or saved safely
};

std::string_view caseName(UnknownHostClipboardMetadata value);
bool isUndecidable(UnknownHostClipboardMetadata value);
// Reads the items and their types; changes nothing. A pasteboard that answers no item list at all cannot be saved
// before a paste overwrites it, so it counts as unsafe rather than empty.
UnknownHostClipboardMetadata classifyClipboard(const platform::Pasteboard& pasteboard);
// After a full pasteboard snapshot: undecidable content becomes restorable when the snapshot is safe, unsafe
// otherwise.
UnknownHostClipboardMetadata resolvedForSnapshot(bool snapshotIsSafe, UnknownHostClipboardMetadata value);

// The facts the pipeline collects before deciding on a blind paste into an application no table knows.
struct UnknownHostBlindFloorSnapshot {
    bool planIsAbortNoClipboard = false;
    bool anchorIsPress = false;
    bool hostIsUnknown = false;
    std::optional<std::string> bundleIdentifier = std::nullopt;
    std::string applicationName;
    bool bundleIsRegistered = false;
    bool isElectronBundle = false; // carried for the trace, not decided on
    std::optional<std::string> pressRole = std::nullopt;
    bool hasFrozenWindowIdentity = false;
    bool frozenWindowStable = false;
    bool axTrusted = false;
    bool secureInputActive = false;
    bool transportSafetyDenied = false;
    UnknownHostClipboardMetadata clipboard = UnknownHostClipboardMetadata::empty;

    friend bool operator==(const UnknownHostBlindFloorSnapshot&, const UnknownHostBlindFloorSnapshot&) = default;
};

// Decides whether a delivery that the planner could not place in an unknown host may still go out as a guarded blind
// paste (clipboard write plus one Command-V). Pure.
class UnknownHostBlindFloor {
public:
    static constexpr std::string_view kEligible = "eligible";

    // "eligible", or the first reason against it, in a fixed order ("blocked_plan" … "blocked_clipboard_lazy_provider",
    // "clipboard_metadata_unknown").
    static std::string_view decide(const UnknownHostBlindFloorSnapshot& snapshot);
    // Known to some table of the system (or without a bundle identifier at all): not an unknown host.
    static bool bundleIsRegistered(const std::optional<std::string>& bundleIdentifier,
                                   std::string_view applicationName);
    // Remote desktops, screen sharing and virtual machines: keystrokes go to another machine.
    static bool isRemoteSessionHost(std::string_view bundleIdentifier);
    // Role-description words of an address bar, for the danger check the blind routes make before pasting.
    static const std::set<std::string, std::less<>>& addressBarWords();
};

} // namespace orvane
