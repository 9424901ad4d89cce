#include "orvane/injection/routes/ClipboardForensicsRuntime.h"

#include "platform/Workspace.h"

#include <set>

namespace orvane::ClipboardForensicsRuntime {

const std::vector<std::string_view>& knownClipboardManagerBundleIDs() {
    static const std::vector<std::string_view> kManagers = {"com.wiheads.paste", "org.p0deje.Maccy",
                                                            "com.raycast.macos", "com.runningwithcrayons.Alfred",
                                                            "com.tapbots.Pastebot2Mac"};
    return kManagers;
}

std::vector<std::string> runningClipboardManagers(const platform::Workspace& workspace) {
    std::set<std::string, std::less<>> running;
    for (const auto& application : workspace.runningApplications()) {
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
        if (!joined.empty()) {
            joined += ',';
        }
        joined += manager;
    }
    return joined;
}

} // namespace orvane::ClipboardForensicsRuntime
