/*
 * Filters the platform's running applications by exact bundle identifier, keeping launch order.
 */
#include "platform/Workspace.h"

namespace orvane::platform {

std::vector<RunningApplication> Workspace::runningApplications(std::string_view bundleIdentifier) const {
    std::vector<RunningApplication> result;
    for (auto& app : runningApplications())
        if (app.bundleIdentifier && *app.bundleIdentifier == bundleIdentifier)
            result.push_back(std::move(app));
    return result;
}

} // namespace orvane::platform
