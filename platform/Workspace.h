#pragma once

#include "concurrency/Subscription.h"
#include "platform/PropertyValue.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// What the platform reports about one running application, read at the moment of the call.
struct RunningApplication {
    std::int32_t pid = 0;
    std::optional<std::string> bundleIdentifier; // absent and empty are different
    std::optional<std::string> localizedName;
    std::optional<std::filesystem::path> bundlePath;
    std::optional<std::filesystem::path> executablePath;
    std::optional<std::chrono::system_clock::time_point> launchDate;
    bool isTerminated = false;
    bool isActive = false;
    bool isFinishedLaunching = true;
    // The platform knows the application as a terminal emulator (on Linux: its desktop entry's category, or a known
    // terminal program); the simulated desktop reports it for the applications a test marks so.
    bool isTerminal = false;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// Activation options, the platform's bit values.
enum ActivationOption : unsigned {
    activateAllWindows = 1,
    activateIgnoringOtherApps = 2,
};

enum class WorkspaceEvent {
    didActivateApplication,
    didDeactivateApplication,
    didLaunchApplication,
    didTerminateApplication,
    willSleep,
    didWake
};

// A workspace notification. `application` is the application under the application key of the notification's user
// information; it can be missing (sleep and wake carry none).
struct WorkspaceNotification {
    WorkspaceEvent event;
    std::optional<RunningApplication> application;
};

enum class PropertyListReadError { unreadable, malformed };

// Running applications and the desktop shell. Calls are made on the main thread; observers run on a thread of the
// platform's choosing, not necessarily the main thread (callers hop themselves).
class Workspace {
public:
    using Observer = std::function<void(const WorkspaceNotification&)>;

    virtual ~Workspace() = default;

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) const = 0;
    // In the platform's order (launch order).
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // Asks the application to come to the front. True when the request was accepted; whether and when the activation
    // happens is the platform's (it may come late, or never).
    virtual bool activate(std::int32_t pid, unsigned options) = 0;
    virtual concurrency::Subscription addObserver(WorkspaceEvent event, Observer observer) = 0;

    // Opens a URL with its default handler; false when no handler accepts it.
    virtual bool openURL(const std::string& url) = 0;
    // Opens a folder in the file manager.
    virtual bool openFolder(const std::filesystem::path& folder) = 0;
    // Selects the items in the file manager.
    virtual bool revealInFileManager(const std::vector<std::filesystem::path>& items) = 0;
    // Existence as the file manager sees it (symbolic links followed); `isDirectory` set when given.
    virtual bool fileExists(const std::filesystem::path& path, bool* isDirectory = nullptr) const = 0;
    virtual bool isExecutableFile(const std::filesystem::path& path) const = 0;
    // Reads a property-list file (another bundle's Info file).
    [[nodiscard]] virtual std::expected<PropertyValue, PropertyListReadError>
    readPropertyList(const std::filesystem::path& file) const = 0;

    std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) const;
};

} // namespace orvane::platform
