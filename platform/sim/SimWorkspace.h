#pragma once

#include "concurrency/SerialQueue.h"
#include "concurrency/Signal.h"
#include "platform/Workspace.h"
#include "platform/sim/SimRunningApp.h"

#include <map>
#include <memory>
#include <vector>

namespace orvane::platform::sim {

class SimDesktop;

// Running applications, the frontmost one, activation with per-application behaviour, and the workspace's
// notifications (delivered on a serial queue, off the main thread, as the platform does).
class SimWorkspace final : public Workspace {
public:
    explicit SimWorkspace(SimDesktop& desktop);

    // Workspace
    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) const override;
    std::vector<RunningApplication> runningApplications() const override;
    using Workspace::runningApplications;
    bool activate(std::int32_t pid, unsigned options) override;
    concurrency::Subscription addObserver(WorkspaceEvent event, Observer observer) override;
    bool openURL(const std::string& url) override;
    bool openFolder(const std::filesystem::path& folder) override;
    bool revealInFileManager(const std::vector<std::filesystem::path>& items) override;
    bool fileExists(const std::filesystem::path& path, bool* isDirectory = nullptr) const override;
    bool isExecutableFile(const std::filesystem::path& path) const override;
    [[nodiscard]] std::expected<PropertyValue, PropertyListReadError>
    readPropertyList(const std::filesystem::path& file) const override;

    // Script.
    SimRunningApp& launch(SimAppSpec spec);
    // The application ends: it is reported terminated, and when it was frontmost the previously active live
    // application comes to the front (or none). With `stillListed` the platform keeps listing it for now, marked
    // terminated.
    void quit(std::int32_t pid, bool stillListed = false);
    // The platform stops listing applications that ended.
    void reapTerminated();
    // The user brings an application to the front (clicks it): immediate, whatever its activation behaviour.
    void bringToFront(std::int32_t pid);
    // No application is frontmost (all windows closed and the desktop focused, or the frontmost quit).
    void clearFrontmost();
    SimRunningApp* app(std::int32_t pid);
    const SimRunningApp* app(std::int32_t pid) const;
    SimRunningApp* appWithBundle(std::string_view bundleIdentifier);
    std::optional<std::int32_t> frontmostPid() const { return frontmost_; }
    // Posts a notification as the platform would (sleep, wake, or one carrying no application).
    void postNotification(WorkspaceNotification notification);

    void setOpenURLAccepted(bool accepted) { openURLAccepted_ = accepted; }
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    const std::vector<std::filesystem::path>& openedFolders() const { return openedFolders_; }
    const std::vector<std::vector<std::filesystem::path>>& revealedItems() const { return revealed_; }
    void setPropertyList(std::filesystem::path file, PropertyValue value);
    void setPropertyListMalformed(std::filesystem::path file);

private:
    void makeFrontmost(std::int32_t pid);
    void deliver(WorkspaceNotification notification);
    void completeActivation(std::int32_t pid);

    SimDesktop& desktop_;
    std::shared_ptr<concurrency::SerialQueue> notificationQueue_;
    std::vector<std::unique_ptr<SimRunningApp>> apps_;
    std::optional<std::int32_t> frontmost_;
    std::vector<std::int32_t> activationHistory_;
    std::int32_t nextPid_ = 501;
    std::map<WorkspaceEvent, concurrency::Signal<const WorkspaceNotification&>> observers_;
    bool openURLAccepted_ = true;
    std::vector<std::string> openedURLs_;
    std::vector<std::filesystem::path> openedFolders_;
    std::vector<std::vector<std::filesystem::path>> revealed_;
    std::map<std::filesystem::path, std::optional<PropertyValue>> propertyLists_;
};

} // namespace orvane::platform::sim
