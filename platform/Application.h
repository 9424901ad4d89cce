#pragma once

#include "concurrency/Subscription.h"
#include "platform/Menu.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane::platform {

enum class Appearance { aqua, darkAqua };

enum class ActivationPolicy { regular, accessory, prohibited };

enum class ApplicationEvent { didFinishLaunching, didBecomeActive, didResignActive, willTerminate };

// The reply to a quit request.
enum class TerminateReply { terminateCancel, terminateNow, terminateLater };

// This application as the platform sees it. Main thread only; observers run on the main executor.
class Application {
public:
    using Observer = std::function<void()>;
    using ShouldTerminateHandler = std::function<TerminateReply()>;
    // Told whether the application has visible windows; answers whether it handled the reopen.
    using ReopenHandler = std::function<bool(bool hasVisibleWindows)>;

    virtual ~Application() = default;

    // True once the platform's event loop runs.
    virtual bool isRunning() const = 0;
    virtual bool isActive() const = 0;
    virtual void activateIgnoringOtherApps() = 0;

    // Asks to quit: the should-terminate handler answers; "now" terminates (will-terminate observers run, then the
    // process ends), "later" waits for replyToShouldTerminate, "cancel" keeps running.
    virtual void terminate() = 0;
    virtual void setShouldTerminateHandler(ShouldTerminateHandler handler) = 0;
    virtual void replyToShouldTerminate(bool shouldTerminate) = 0;

    // The user opened the application again while it runs (clicked its Dock icon, opened it from the file manager):
    // the handler runs on the main executor. A platform without such an event never calls it.
    virtual void setReopenHandler(ReopenHandler handler) = 0;

    // The appearance the user interface resolves to, and the application's own override (none: follow the system).
    virtual Appearance effectiveAppearance() const = 0;
    virtual std::optional<Appearance> appearanceOverride() const = 0;
    virtual void setAppearanceOverride(std::optional<Appearance> appearance) = 0;

    virtual ActivationPolicy activationPolicy() const = 0;
    virtual bool setActivationPolicy(ActivationPolicy policy) = 0;

    virtual Menu mainMenu() const = 0;
    virtual void setMainMenu(Menu menu) = 0;

    virtual concurrency::Subscription addObserver(ApplicationEvent event, Observer observer) = 0;

    // Whether this launch was started by the login-item mechanism.
    virtual bool launchedAsLoginItem() const = 0;
};

} // namespace orvane::platform
