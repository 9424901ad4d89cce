/*
 * Finds which known clipboard managers are running and formats them for logs. The known list is
 * built once from the clipboard-manager host family, bundle identifiers first and then Linux
 * identities. runningClipboardManagers matches that list against the workspace's live
 * applications, and joinedManagerList renders the matches.
 */
#include "orvane/injection/routes/ClipboardForensicsRuntime.h"

#include "orvane/injection/targeting/HostFamilies.h"
#include "platform/Workspace.h"

#include <set>

namespace orvane::ClipboardForensicsRuntime {

const std::vector<std::string_view>& knownClipboardManagerBundleIDs() {
    // Built on the first call and returned unchanged by every later call.
    static const std::vector<std::string_view> kManagers = [] {
        const auto& identities = identitiesOf(HostFamily::clipboardManager);
        std::vector<std::string_view> managers(identities.bundleIdentifiers.begin(),
                                               identities.bundleIdentifiers.end());
        managers.insert(managers.end(), identities.linuxIdentities.begin(), identities.linuxIdentities.end());
        return managers;
    }();
    return kManagers;
}

std::vector<std::string> runningClipboardManagers(const platform::Workspace& workspace) {
    // The set holds each running identifier once. Its transparent comparator lets the string_view
    // lookup below work without building a string.
    std::set<std::string, std::less<>> running;
    for (const auto& application : workspace.runningApplications()) {
        // Applications without an identifier, and terminated ones, are skipped.
        if (application.bundleIdentifier && !application.isTerminated) {
            running.insert(*application.bundleIdentifier);
        }
    }
    std::vector<std::string> managers;
    for (const auto manager : knownClipboardManagerBundleIDs()) {
        if (running.contains(manager)) {
            managers.emplace_back(manager);
        }
    }
    return managers;
}

std::string joinedManagerList(const std::vector<std::string>& managers) {
    std::string joined;
    for (const auto& manager : managers) {
        // A comma goes before every entry but the first; an empty list gives an empty string.
        if (!joined.empty()) {
            joined += ',';
        }
        joined += manager;
    }
    return joined;
}

} // namespace orvane::ClipboardForensicsRuntime
