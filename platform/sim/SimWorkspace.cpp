/*
 * Simulates the platform workspace: running applications, the frontmost one, activation and
 * workspace notifications. Apps launched by the script are owned in apps_ and stay there after
 * they quit, flagged as terminated; queries and activation check that flag. The frontmost app
 * changes through makeFrontmost, quit or clearFrontmost, which emit activation notifications and
 * tell the desktop. Notifications are posted to a serial queue and reach only the observers
 * connected when the queued step runs, and only while the desktop's lifetime token holds. Opened
 * URLs, folders and revealed items are kept so tests can check them.
 */
#include "platform/sim/SimWorkspace.h"

#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <unistd.h>

namespace orvane::platform::sim {

SimWorkspace::SimWorkspace(SimDesktop& desktop)
    : desktop_(desktop), notificationQueue_(desktop.time().makeSerialQueue("sim.workspace.notifications")) {}

// Terminated apps are still found by pid, so callers check isTerminated.
SimRunningApp* SimWorkspace::app(std::int32_t pid) {
    for (auto& app : apps_)
        if (app->pid == pid)
            return app.get();
    return nullptr;
}

const SimRunningApp* SimWorkspace::app(std::int32_t pid) const {
    // Reuses the non-const lookup, which only searches apps_.
    return const_cast<SimWorkspace*>(this)->app(pid);
}

// Unlike app(pid), skips terminated apps and returns the first live app with that bundle
// identifier.
SimRunningApp* SimWorkspace::appWithBundle(std::string_view bundleIdentifier) {
    for (auto& app : apps_)
        if (!app->isTerminated && app->bundleIdentifier == bundleIdentifier)
            return app.get();
    return nullptr;
}

std::optional<RunningApplication> SimWorkspace::frontmostApplication() const {
    desktop_.record("workspace.frontmostApplication");
    if (!frontmost_)
        return std::nullopt;
    auto* front = app(*frontmost_);
    if (!front)
        return std::nullopt;
    return front->snapshot(true);
}

std::optional<RunningApplication> SimWorkspace::runningApplication(std::int32_t pid) const {
    desktop_.record("workspace.runningApplication", {}, pid);
    auto* found = app(pid);
    // The platform forgets a process once it is gone.
    if (!found || found->isTerminated)
        return std::nullopt;
    return found->snapshot(frontmost_ == pid);
}

std::vector<RunningApplication> SimWorkspace::runningApplications() const {
    desktop_.record("workspace.runningApplications");
    std::vector<RunningApplication> result;
    for (const auto& app : apps_)
        if (!app->isTerminated || app->listedWhileTerminated)
            result.push_back(app->snapshot(frontmost_ == app->pid));
    return result;
}

bool SimWorkspace::activate(std::int32_t pid, unsigned options) {
    desktop_.record("workspace.activate", std::to_string(options), pid);
    auto* target = app(pid);
    if (!target || target->isTerminated)
        return false;
    // immediate brings the app to the front now. delayed reports success and brings it to the
    // front after activationDelay. refused returns false. ignored reports success but changes
    // nothing.
    switch (target->activation) {
    case SimActivation::immediate:
        makeFrontmost(pid);
        return true;
    case SimActivation::delayed:
        // The delayed step captures only the pid, so completeActivation looks the app up again and
        // does nothing if it has quit in the meantime.
        desktop_.post(target->activationDelay, [this, pid] { completeActivation(pid); });
        return true;
    case SimActivation::refused:
        return false;
    case SimActivation::ignored:
        return true;
    }
    return false;
}

void SimWorkspace::completeActivation(std::int32_t pid) {
    auto* target = app(pid);
    if (target && !target->isTerminated)
        makeFrontmost(pid);
}

concurrency::Subscription SimWorkspace::addObserver(WorkspaceEvent event, Observer observer) {
    desktop_.record("workspace.addObserver");
    return observers_[event].connect(std::move(observer));
}

void SimWorkspace::deliver(WorkspaceNotification notification) {
    auto it = observers_.find(notification.event);
    // Nothing is queued when no observer is connected for the event.
    if (it == observers_.end() || it->second.connectionCount() == 0)
        return;
    // Observers are looked up again at delivery: one removed meanwhile gets nothing.
    notificationQueue_->post([this, alive = desktop_.lifetime(), notification = std::move(notification)] {
        // Once the desktop's lifetime token has expired or holds false, queued notifications are
        // dropped without touching this workspace.
        auto lock = alive.lock();
        if (!lock || !*lock)
            return;
        auto found = observers_.find(notification.event);
        if (found != observers_.end())
            found->second.emit(notification);
    });
}

void SimWorkspace::postNotification(WorkspaceNotification notification) {
    deliver(std::move(notification));
}

void SimWorkspace::makeFrontmost(std::int32_t pid) {
    if (frontmost_ == pid)
        return;
    auto previous = frontmost_;
    frontmost_ = pid;
    // The history holds each pid once, with the most recent last; quit uses its last entry to
    // choose the next frontmost app.
    std::erase(activationHistory_, pid);
    activationHistory_.push_back(pid);
    // The previous app's deactivation is delivered before the new app's activation, and the
    // desktop is told about the change after both.
    if (previous)
        if (auto* old = app(*previous))
            deliver({WorkspaceEvent::didDeactivateApplication, old->snapshot(false)});
    if (auto* now = app(pid))
        deliver({WorkspaceEvent::didActivateApplication, now->snapshot(true)});
    desktop_.frontmostChanged(previous, frontmost_);
}

void SimWorkspace::bringToFront(std::int32_t pid) {
    auto* target = app(pid);
    if (target && !target->isTerminated)
        makeFrontmost(pid);
}

void SimWorkspace::clearFrontmost() {
    if (!frontmost_)
        return;
    auto previous = frontmost_;
    frontmost_.reset();
    if (auto* old = app(*previous))
        deliver({WorkspaceEvent::didDeactivateApplication, old->snapshot(false)});
    desktop_.frontmostChanged(previous, std::nullopt);
}

SimRunningApp& SimWorkspace::launch(SimAppSpec spec) {
    auto app = std::make_unique<SimRunningApp>();
    // A spec.pid of zero asks for a new pid. New pids count up from 501 and are not checked
    // against pids given explicitly.
    app->pid = spec.pid != 0 ? spec.pid : nextPid_++;
    app->bundleIdentifier = std::move(spec.bundleIdentifier);
    // The name falls back to the bundle identifier, then to "App". The default bundle path is
    // /Applications/<name>.app.
    app->name = spec.name.empty() ? (app->bundleIdentifier ? *app->bundleIdentifier : "App") : std::move(spec.name);
    app->bundlePath = spec.bundlePath ? std::move(spec.bundlePath)
                                      : std::optional(std::filesystem::path("/Applications") / (app->name + ".app"));
    app->launchDate = desktop_.time().wallNow();
    app->activation = spec.activation;
    app->activationDelay = spec.activationDelay;
    app->finishedLaunching = spec.finishedLaunching;
    auto& ref = *app;
    apps_.push_back(std::move(app));
    // The launch notification reports the app as not frontmost; launching does not change the
    // frontmost app.
    deliver({WorkspaceEvent::didLaunchApplication, ref.snapshot(false)});
    return ref;
}

void SimWorkspace::reapTerminated() {
    for (auto& app : apps_)
        app->listedWhileTerminated = false;
}

void SimWorkspace::quit(std::int32_t pid, bool stillListed) {
    auto* target = app(pid);
    if (!target || target->isTerminated)
        return;
    target->isTerminated = true;
    target->listedWhileTerminated = stillListed;
    std::erase(activationHistory_, pid);
    deliver({WorkspaceEvent::didTerminateApplication, target->snapshot(false)});
    // When the frontmost app quits, the latest app left in the history becomes frontmost, and the
    // app that quit gets no deactivation notification. For example, with history [A,B] and B
    // quitting, A becomes frontmost. An empty history leaves no app frontmost.
    if (frontmost_ == pid) {
        frontmost_.reset();
        auto previous = std::optional<std::int32_t>(pid);
        if (!activationHistory_.empty()) {
            auto next = activationHistory_.back();
            frontmost_ = next;
            if (auto* now = app(next))
                deliver({WorkspaceEvent::didActivateApplication, now->snapshot(true)});
        }
        desktop_.frontmostChanged(previous, frontmost_);
    }
}

bool SimWorkspace::openURL(const std::string& url) {
    desktop_.record("workspace.openURL", url);
    openedURLs_.push_back(url);
    return openURLAccepted_;
}

bool SimWorkspace::openFolder(const std::filesystem::path& folder) {
    desktop_.record("workspace.openFolder", folder.string());
    openedFolders_.push_back(folder);
    return true;
}

bool SimWorkspace::revealInFileManager(const std::vector<std::filesystem::path>& items) {
    desktop_.record("workspace.reveal");
    revealed_.push_back(items);
    return true;
}

bool SimWorkspace::fileExists(const std::filesystem::path& path, bool* isDirectory) const {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    // An error from status counts as "does not exist". When isDirectory is given, it is written on
    // every call.
    bool exists = !error && std::filesystem::exists(status);
    if (isDirectory)
        *isDirectory = exists && std::filesystem::is_directory(status);
    return exists;
}

bool SimWorkspace::isExecutableFile(const std::filesystem::path& path) const {
    // Checks the real filesystem with access(X_OK). Directories are excluded, because their search
    // bit also passes X_OK.
    return ::access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(path);
}

std::expected<PropertyValue, PropertyListReadError>
SimWorkspace::readPropertyList(const std::filesystem::path& file) const {
    desktop_.record("workspace.readPropertyList", file.string());
    // No entry gives unreadable, an entry set by setPropertyListMalformed gives malformed, and any
    // other entry returns its stored value. The real filesystem is not read.
    auto it = propertyLists_.find(file);
    if (it == propertyLists_.end())
        return std::unexpected(PropertyListReadError::unreadable);
    if (!it->second)
        return std::unexpected(PropertyListReadError::malformed);
    return *it->second;
}

void SimWorkspace::setPropertyList(std::filesystem::path file, PropertyValue value) {
    propertyLists_[std::move(file)] = std::move(value);
}

void SimWorkspace::setPropertyListMalformed(std::filesystem::path file) {
    propertyLists_[std::move(file)] = std::nullopt;
}

} // namespace orvane::platform::sim
