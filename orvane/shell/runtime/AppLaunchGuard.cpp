/*
 * Decides at launch whether this process duplicates a running copy of the same bundle, and if so
 * hands over to the elected copy. ensureSingleInstance gets the running copies from a caller's
 * provider or from the workspace through runningInstances. It passes them, with this process's pid
 * and start time, to electedInstance, which picks the winner with replacesElected. A losing
 * process posts the request-main-window notification and activates the winner. The instance lease
 * is consulted only when no provider is given, and it can also make an elected process yield.
 */
#include "orvane/shell/runtime/AppLaunchGuard.h"

#include "orvane/shell/runtime/InstanceLeaseHolder.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace orvane {

namespace {

// Strict ordering for the election: the earlier launch date wins, a known date beats a missing
// one, and equal or both-missing dates go to the lower pid. Example: candidate (date 10, pid 900)
// against best (date 10, pid 400) keeps the best; an undated candidate never replaces a dated
// best.
bool replacesElected(const AppLaunchGuard::RunningInstance& candidate, const AppLaunchGuard::RunningInstance& best) {
    if (candidate.launchDate && best.launchDate)
        return *candidate.launchDate < *best.launchDate ||
               (*candidate.launchDate == *best.launchDate && candidate.pid < best.pid);
    if (candidate.launchDate)
        return true;
    if (best.launchDate)
        return false;
    return candidate.pid < best.pid;
}

} // namespace

std::vector<AppLaunchGuard::RunningInstance> AppLaunchGuard::runningInstances(platform::Workspace& workspace,
                                                                              const platform::FileSystem& fileSystem,
                                                                              std::string_view bundleIdentifier) {
    std::vector<RunningInstance> instances;
    // A bundle path is resolved through realPath; with no path, or one that does not resolve, the
    // instance is still listed but without a canonical path.
    for (const auto& application : workspace.runningApplications(bundleIdentifier)) {
        std::optional<std::string> canonical;
        if (application.bundlePath)
            if (auto resolved = fileSystem.realPath(*application.bundlePath))
                canonical = resolved->string();
        const std::int32_t pid = application.pid;
        instances.push_back(
            {.pid = pid,
             .launchDate = application.launchDate,
             .isTerminated = application.isTerminated,
             .activate = [&workspace, pid] { (void)workspace.activate(pid, platform::activateAllWindows); },
             .canonicalBundlePath = std::move(canonical)});
    }
    return instances;
}

AppLaunchGuard::RunningInstance
AppLaunchGuard::electedInstance(std::int32_t currentPid,
                                std::optional<std::chrono::system_clock::time_point> currentLaunchDate,
                                const std::vector<RunningInstance>& instances) {
    std::vector<const RunningInstance*> candidates;
    // Pids 0 and 1 and terminated entries never take part in the election.
    for (const auto& instance : instances)
        if (instance.pid >= 2 && !instance.isTerminated)
            candidates.push_back(&instance);
    // This process joins the candidates from its own pid and launch date when the list lacks it,
    // which keeps the candidates non-empty for front(); its activate does nothing.
    const RunningInstance self{.pid = currentPid,
                               .launchDate = currentLaunchDate,
                               .isTerminated = false,
                               .activate = [] {},
                               .canonicalBundlePath = std::nullopt};
    if (std::none_of(candidates.begin(), candidates.end(), [&](auto* c) { return c->pid == currentPid; }))
        candidates.push_back(&self);

    // Because replacesElected is strict, among fully equal entries the first in list order stays
    // elected.
    const RunningInstance* best = candidates.front();
    for (auto it = std::next(candidates.begin()); it != candidates.end(); ++it)
        if (replacesElected(**it, *best))
            best = *it;
    // Returned by value because `self` and the candidate pointers die with this call.
    return *best;
}

std::string AppLaunchGuard::requestMainWindowName(std::string_view bundleIdentifier) {
    return std::string(bundleIdentifier) + std::string(kRequestMainWindowSuffix);
}

bool AppLaunchGuard::postRequestMainWindow(platform::DistributedNotificationCenter& center,
                                           std::string_view bundleIdentifier) {
    return center.post(requestMainWindowName(bundleIdentifier));
}

bool AppLaunchGuard::ensureSingleInstance(Context& context, const InstancesProvider& provider) {
    const auto bundleIdentifier = context.process.bundleIdentifier();
    // Without a bundle identifier there is nothing to look up, so the process keeps running.
    if (!bundleIdentifier || bundleIdentifier->empty()) {
        context.trace.append("ensureSingleInstance: skipped (no bundleId)");
        return false;
    }
    // On the platform path, a lease this process already holds ends the check at once and the
    // process stays.
    if (!provider && context.lease.holdsLease())
        return false;

    const std::int32_t own = context.process.processId();
    const auto instances = provider ? provider(*bundleIdentifier)
                                    : runningInstances(context.workspace, context.fileSystem, *bundleIdentifier);
    const auto elected = electedInstance(own, context.process.startTime(), instances);
    // Losing: the request goes to every copy of this user before the winner is activated, and true
    // tells the caller to terminate.
    if (elected.pid != own) {
        context.trace.append(
            "ensureSingleInstance: DUPLICATE LAUNCH DETECTED existing pid=" + std::to_string(elected.pid) +
            " bundleId=" + *bundleIdentifier + "; activating existing and terminating self pid=" + std::to_string(own));
        (void)postRequestMainWindow(context.distributedNotifications, *bundleIdentifier);
        if (elected.activate)
            elected.activate();
        return true;
    }
    // Even an elected process yields and posts the request when acquiring the lease answers
    // `held`; a provider skips the lease entirely.
    if (!provider && context.lease.acquire(*bundleIdentifier) == AppInstallationPolicy::LeaseDisposition::held) {
        (void)postRequestMainWindow(context.distributedNotifications, *bundleIdentifier);
        return true;
    }
    context.trace.append("ensureSingleInstance: keeping elected current instance");
    return false;
}

} // namespace orvane
