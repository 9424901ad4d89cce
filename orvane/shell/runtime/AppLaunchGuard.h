#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace platform {
class DistributedNotificationCenter;
class FileSystem;
class Process;
class Workspace;
} // namespace platform
class InstanceLeaseHolder;
class LaunchTrace;

// The single-instance election: among the running copies of one bundle identifier the earliest launched stays; a
// copy with a launch date beats one without; ties go to the lower process identifier. A copy that loses hands over
// by asking the elected copy for its window over the per-user distributed channel and by activating it.
struct AppLaunchGuard {
    struct RunningInstance {
        std::int32_t pid = 0;
        std::optional<std::chrono::system_clock::time_point> launchDate;
        bool isTerminated = false;
        std::function<void()> activate;
        std::optional<std::string> canonicalBundlePath;
    };
    using InstancesProvider = std::function<std::vector<RunningInstance>(std::string_view bundleIdentifier)>;

    // The ports and the lease that the whole-process check reads.
    struct Context {
        platform::Process& process;
        platform::Workspace& workspace;
        const platform::FileSystem& fileSystem;
        platform::DistributedNotificationCenter& distributedNotifications;
        InstanceLeaseHolder& lease;
        const LaunchTrace& trace;
    };

    static constexpr std::string_view kRequestMainWindowSuffix = ".request-main-window";

    // Every running application of the bundle identifier in the platform's order, this process included when the
    // platform lists it.
    static std::vector<RunningInstance> runningInstances(platform::Workspace& workspace,
                                                         const platform::FileSystem& fileSystem,
                                                         std::string_view bundleIdentifier);
    // Never none: this process is always a candidate.
    static RunningInstance electedInstance(std::int32_t currentPid,
                                           std::optional<std::chrono::system_clock::time_point> currentLaunchDate,
                                           const std::vector<RunningInstance>& instances);
    static std::string requestMainWindowName(std::string_view bundleIdentifier);
    // Posted to every copy of this user; carries nothing but its name.
    static bool postRequestMainWindow(platform::DistributedNotificationCenter& center,
                                      std::string_view bundleIdentifier);
    // True when this process must terminate because another copy stays. `provider` replaces the platform's list.
    static bool ensureSingleInstance(Context& context, const InstancesProvider& provider = {});
};

} // namespace orvane
