/*
 * Classifies the general pasteboard and runs a snapshot of collected facts through an ordered
 * chain of checks, returning "eligible" or the first reason against a blind paste.
 * `classifyClipboard` reads the pasteboard, and `resolvedForSnapshot` settles its undecidable
 * cases after a full snapshot. `decide` then reads the result from `snapshot.clipboard`.
 * `bundleIsRegistered` and `isRemoteSessionHost` look the host up in tables shared with other
 * parts of the injection.
 */
#include "orvane/injection/targeting/UnknownHostBlindFloor.h"

#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"

#include <algorithm>
#include <array>
#include <set>

namespace orvane {
namespace {

using Metadata = UnknownHostClipboardMetadata;
using StringSet = std::set<std::string, std::less<>>;

// `decide` blocks a press role outside this set, but a snapshot with no press role at all passes
// that check.
const StringSet& pressRoleTable() {
    // Containers and editable fields; anything else (static text, buttons, lists) is no place to paste into.
    static const StringSet kSet = {"AXWindow",   "AXGroup",     "AXWebArea", "AXApplication",
                                   "AXTextArea", "AXTextField", "AXText",    "AXComboBox"};
    return kSet;
}

// Hosts that other parts of the injection know by name: the web-runtime chat applications and editors, the note
// editors, Safari, and every host the accessibility rescues carry a policy for (whether or not that policy is on).
const HostFamilySet& otherRegisteredBundleIDs() {
    static const HostFamilySet kSet{HostFamily::codex,          HostFamily::chatGPTClassic, HostFamily::claude,
                                    HostFamily::teamChat,       HostFamily::cursor,         HostFamily::vsCode,
                                    HostFamily::vsCodeInsiders, HostFamily::noteEditor,     HostFamily::safari,
                                    HostFamily::discord};
    return kSet;
}
// Compared exactly, case included, against the application name. A host whose bundle identifier no
// table lists still counts as registered if it is named exactly "Claude".
constexpr std::array<std::string_view, 3> kBlindFloorAIChatApplicationNames = {"Codex", "Claude", "ChatGPT"};

// A set ignores order and duplicates, so the equality tests below compare only which types are
// present.
StringSet typesOf(const platform::PasteboardItem& item) {
    StringSet types;
    for (const auto& representation : item.representations) {
        types.insert(representation.type);
    }
    return types;
}

} // namespace

std::string_view caseName(UnknownHostClipboardMetadata value) {
    switch (value) {
    case Metadata::empty:
        return "empty";
    case Metadata::dictationTransientText:
        return "dictationTransientText";
    case Metadata::textUndecidable:
        return "textUndecidable";
    case Metadata::nonTextOrMultipleItems:
        return "nonTextOrMultipleItems";
    case Metadata::restorableContent:
        return "restorableContent";
    case Metadata::unsafeLazyProvider:
        return "unsafeLazyProvider";
    }
    // Reached only for a value outside the named cases.
    return "empty";
}

bool isUndecidable(UnknownHostClipboardMetadata value) {
    return value == Metadata::textUndecidable || value == Metadata::nonTextOrMultipleItems;
}

UnknownHostClipboardMetadata classifyClipboard(const platform::Pasteboard& pasteboard) {
    const auto items = pasteboard.items();
    if (!items) {
        return Metadata::unsafeLazyProvider;
    }
    if (items->empty()) {
        return Metadata::empty;
    }
    // Two or more items block regardless of their types.
    if (items->size() > 1) {
        return Metadata::nonTextOrMultipleItems;
    }
    const StringSet types = typesOf(items->front());
    const StringSet plainText = {std::string(platform::pasteboard_type::string)};
    const StringSet markedText = {std::string(platform::pasteboard_type::string),
                                  std::string(platform::pasteboard_type::transient),
                                  std::string(platform::pasteboard_type::concealed)};
    // Exact set equality: string, transient and concealed with nothing else. An item with only
    // string and transient matches neither set and becomes `nonTextOrMultipleItems`.
    if (types == markedText) {
        return Metadata::dictationTransientText;
    }
    // Only a single string type is undecidable. An item with no representations has an empty type
    // set and becomes `nonTextOrMultipleItems`.
    return types == plainText ? Metadata::textUndecidable : Metadata::nonTextOrMultipleItems;
}

// Example: `textUndecidable` with a safe snapshot becomes `restorableContent`. `empty` or
// `dictationTransientText` comes back unchanged whatever the snapshot.
UnknownHostClipboardMetadata resolvedForSnapshot(bool snapshotIsSafe, UnknownHostClipboardMetadata value) {
    if (!isUndecidable(value)) {
        return value;
    }
    return snapshotIsSafe ? Metadata::restorableContent : Metadata::unsafeLazyProvider;
}

std::string_view UnknownHostBlindFloor::decide(const UnknownHostBlindFloorSnapshot& snapshot) {
    if (!snapshot.planIsAbortNoClipboard) {
        return "blocked_plan";
    }
    if (!snapshot.anchorIsPress) {
        return "blocked_anchor";
    }
    if (!snapshot.hostIsUnknown) {
        return "blocked_host";
    }
    // Checked before anything below dereferences `bundleIdentifier`.
    if (!snapshot.bundleIdentifier) {
        return "blocked_bundle_missing";
    }
    if (snapshot.bundleIsRegistered) {
        return "blocked_registered_bundle";
    }
    if (isInHostFamily(HostFamily::fileManager, *snapshot.bundleIdentifier)) {
        return "blocked_finder";
    }
    if (isRemoteSessionHost(*snapshot.bundleIdentifier)) {
        return "blocked_remote_host";
    }
    // Blocks only a role that is present and outside the table.
    if (snapshot.pressRole && !pressRoleTable().contains(*snapshot.pressRole)) {
        return "blocked_press_role";
    }
    if (!snapshot.hasFrozenWindowIdentity) {
        return "blocked_window_unreadable";
    }
    if (!snapshot.frozenWindowStable) {
        return "blocked_window_unstable";
    }
    if (!snapshot.axTrusted) {
        return "blocked_ax_untrusted";
    }
    if (snapshot.secureInputActive) {
        return "blocked_secure_input";
    }
    if (snapshot.transportSafetyDenied) {
        return "blocked_transport_deny";
    }
    // Empty, our own dictation write and restorable content all leave the way open.
    // `textUndecidable` gets its own reason, without the "blocked_" prefix.
    switch (snapshot.clipboard) {
    case Metadata::textUndecidable:
        return "clipboard_metadata_unknown";
    case Metadata::nonTextOrMultipleItems:
        return "blocked_clipboard_content";
    case Metadata::unsafeLazyProvider:
        return "blocked_clipboard_lazy_provider";
    case Metadata::empty:
    case Metadata::dictationTransientText:
    case Metadata::restorableContent:
        break;
    }
    return kEligible;
}

// A missing bundle identifier counts as registered, so such a host is never treated as unknown.
bool UnknownHostBlindFloor::bundleIsRegistered(const std::optional<std::string>& bundleIdentifier,
                                               std::string_view applicationName) {
    if (!bundleIdentifier || HostSurfaceClassifier::isClassifiedBundle(bundleIdentifier) ||
        chromiumBrowserHosts().contains(*bundleIdentifier) || otherRegisteredBundleIDs().contains(*bundleIdentifier)) {
        return true;
    }
    return std::find(kBlindFloorAIChatApplicationNames.begin(), kBlindFloorAIChatApplicationNames.end(),
                     applicationName) != kBlindFloorAIChatApplicationNames.end();
}

bool UnknownHostBlindFloor::isRemoteSessionHost(std::string_view bundleIdentifier) {
    return isInHostFamily(HostFamily::remoteSession, bundleIdentifier);
}

} // namespace orvane

namespace orvane {

// Lower-case words, one of them two words long. `std::less<>` lets callers look up a `string_view`
// without building a string.
const std::set<std::string, std::less<>>& UnknownHostBlindFloor::addressBarWords() {
    static const std::set<std::string, std::less<>> kWords = {"address", "url", "omnibox", "location bar"};
    return kWords;
}

} // namespace orvane
