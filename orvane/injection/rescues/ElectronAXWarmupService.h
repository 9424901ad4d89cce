#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/rescues/AXWarmupOutcome.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "platform/Log.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace orvane::concurrency {
class Clocks;
}
namespace orvane::platform {
class Workspace;
struct RunningApplication;
} // namespace orvane::platform

namespace orvane {

// Switches on the accessibility tree of known Chromium and Electron hosts by writing "AXManualAccessibility" to the
// application once per process (again after a capture that still finds only a container), and tells Electron
// applications by the framework or archive inside their bundle. It owns the process-wide record of warmed processes
// and of detection results; both are emptied, not trimmed, at 128 entries. Main thread.
class ElectronAXWarmupService {
public:
    ElectronAXWarmupService(platform::Accessibility& accessibility, const platform::Workspace& workspace,
                            const concurrency::Clocks& clocks, const ChannelDefaults& defaults,
                            platform::Logger logger);

    // The 17 hosts whose processes are warmed: the Electron chat and editor applications, the nine Chromium
    // browsers and Notion.
    static const HostFamilySet& warmupBundleIDs();
    // The Chromium browsers (one table with `chromiumBrowserBundleIDs`).
    static const HostFamilySet& chromiumBundleIDs();

    // None when warm-up is switched off, for no bundle or a bundle that is no target; a cache hit writes nothing.
    std::optional<AXWarmupOutcome> warmUp(const platform::AXElement& application, std::int32_t pid,
                                          const std::optional<std::string>& bundle);
    // A member of the warm-up list, or Discord while its smart insertion is switched on.
    bool isWarmupCandidate(const std::optional<std::string>& bundle) const;
    // A warm-up target whose focused role is absent or a container: its tree is still cold.
    bool shouldInvalidateWarmup(const std::optional<std::string>& bundle, const std::optional<std::string>& role) const;
    void rememberWarmedProcess(std::int32_t pid);
    // The next capture of this process writes again.
    void forgetWarmedProcess(std::int32_t pid);
    bool isWarmed(std::int32_t pid) const { return warmedProcessIDs_.contains(pid); }

    // Whether the bundle at `bundleLocation` holds "Contents/Frameworks/Electron Framework.framework" or else
    // "Contents/Resources/app.asar" (the original platform's bundle), or is a folder holding "resources/app.asar" (an
    // Electron application on Linux, its executable beside its resources); cached by bundle path. `bundle` is only
    // logged.
    bool isElectronApp(const std::optional<std::filesystem::path>& bundleLocation,
                       const std::optional<std::string>& bundle);
    // Where the detection looks for an application: its bundle, except where the platform names the application by a
    // desktop entry (Linux), whose program's folder holds its files instead.
    static std::optional<std::filesystem::path> detectionLocation(const platform::RunningApplication& application);

private:
    platform::Accessibility& accessibility_;
    const platform::Workspace& workspace_;
    const concurrency::Clocks& clocks_;
    const ChannelDefaults& defaults_;
    platform::Logger logger_;
    std::set<std::int32_t> warmedProcessIDs_;
    std::map<std::string, bool, std::less<>> electronDetectionCache_;
};

} // namespace orvane
