#pragma once

#include "concurrency/Signal.h"
#include "platform/Workspace.h"
#include "platform/linux/SleepSignalSource.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace orvane::platform::linux_host {

// The workspace of a Linux session without a desktop integration: no frontmost application is known; the running
// applications are the processes that run this same executable (so copies of the application find each other);
// only this process can be activated; web and mail addresses open through xdg-open. Sleep and wake come from the
// system's sleep announcements, listened to from the first observer of either on; activation, launch and
// termination of other applications are never reported.
class LinuxWorkspace final : public Workspace {
public:
    struct Options {
        std::filesystem::path procRoot = "/proc";
        std::filesystem::path executable = {}; // this executable (default: /proc/self/exe)
        std::optional<std::string> bundleIdentifier = {};
        std::string opener = "xdg-open";
        // Where sleep and wake come from; empty: they never come.
        SleepSignalStarter sleepSignals = {};
    };

    explicit LinuxWorkspace(Options options);

    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    std::optional<RunningApplication> runningApplication(std::int32_t pid) const override;
    std::vector<RunningApplication> runningApplications() const override;
    using Workspace::runningApplications;
    bool activate(std::int32_t pid, unsigned options) override;
    concurrency::Subscription addObserver(WorkspaceEvent event, Observer observer) override;
    // Only http, https and mailto addresses are handed to the opener, as one argument, never through a shell.
    bool openURL(const std::string& url) override;
    bool openFolder(const std::filesystem::path& folder) override;
    bool revealInFileManager(const std::vector<std::filesystem::path>& items) override;
    bool fileExists(const std::filesystem::path& path, bool* isDirectory = nullptr) const override;
    bool isExecutableFile(const std::filesystem::path& path) const override;
    [[nodiscard]] std::expected<PropertyValue, PropertyListReadError>
    readPropertyList(const std::filesystem::path& file) const override;

    // The process's start as a wall-clock time, from its stat record and the boot time; none when unreadable.
    std::optional<std::chrono::system_clock::time_point> launchDate(std::int32_t pid) const;

private:
    std::optional<RunningApplication> describe(std::int32_t pid) const;
    bool spawnOpener(const std::string& argument);

    void startSleepSignals();

    Options options_;
    std::map<WorkspaceEvent, concurrency::Signal<const WorkspaceNotification&>> observers_;
    std::once_flag sleepSignalsStarted_;
    std::unique_ptr<SleepSignalSource> sleepSignals_;
};

} // namespace orvane::platform::linux_host
