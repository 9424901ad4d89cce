#pragma once

#include "concurrency/Executor.h"
#include "concurrency/Signal.h"
#include "platform/Process.h"
#include "platform/linux/DesktopHost.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

namespace orvane::ui {

class DesktopPortalAppearance;

// This application as Qt runs it: active while one of its windows has the focus, activated by raising its front
// window, quitting by the application's protocol (should-terminate, a later reply, will-terminate, then the process
// ends), and drawn in the appearance the user chose, else the desktop's (from the desktop portal, light without one).
// Main thread only; observers run on the main executor.
class QtApplication final : public platform::linux_host::HostApplication {
public:
    using AppearanceHandler = std::function<void(platform::Appearance)>;

    // The desktop's appearance comes from the portal on `portalBus` (the session bus; a disconnected one: light).
    // `appearanceChanged` hears the effective appearance at once and after every change (the views' theme follows it).
    QtApplication(concurrency::Executor& main, platform::Process& process, QDBusConnection portalBus,
                  AppearanceHandler appearanceChanged);
    ~QtApplication() override;

    bool isRunning() const override { return running_; }
    bool isActive() const override;
    void activateIgnoringOtherApps() override;
    void terminate() override;
    void setShouldTerminateHandler(ShouldTerminateHandler handler) override { shouldTerminate_ = std::move(handler); }
    void replyToShouldTerminate(bool shouldTerminate) override;
    // Linux has no reopen event: a second launch asks the running copy for its main window instead.
    void setReopenHandler(ReopenHandler handler) override { reopen_ = std::move(handler); }
    platform::Appearance effectiveAppearance() const override;
    std::optional<platform::Appearance> appearanceOverride() const override { return override_; }
    void setAppearanceOverride(std::optional<platform::Appearance> appearance) override;
    platform::ActivationPolicy activationPolicy() const override { return policy_; }
    bool setActivationPolicy(platform::ActivationPolicy policy) override;
    platform::Menu mainMenu() const override { return menu_; }
    void setMainMenu(platform::Menu menu) override { menu_ = std::move(menu); }
    concurrency::Subscription addObserver(platform::ApplicationEvent event, Observer observer) override;
    bool launchedAsLoginItem() const override { return false; }

    void finishLaunching() override;
    void setTerminationHandler(std::function<void()> handler) override { terminationHandler_ = std::move(handler); }

    // Whether the desktop portal has answered the first read of the desktop's appearance.
    bool desktopAppearanceSettled() const;

private:
    void post(platform::ApplicationEvent event);
    void terminateNow();
    void publishAppearance();

    concurrency::Executor& main_;
    platform::Process& process_;
    std::unique_ptr<DesktopPortalAppearance> desktop_;
    AppearanceHandler appearanceChanged_;
    // The receiver of Qt's application-state signal; destroyed first, so no signal reaches a half-destroyed object.
    std::unique_ptr<QObject> context_;
    bool running_ = false;
    bool terminating_ = false;
    bool pending_ = false;
    ShouldTerminateHandler shouldTerminate_;
    ReopenHandler reopen_;
    std::function<void()> terminationHandler_;
    std::optional<platform::Appearance> override_;
    platform::Appearance published_ = platform::Appearance::aqua;
    platform::ActivationPolicy policy_ = platform::ActivationPolicy::accessory;
    platform::Menu menu_;
    std::map<platform::ApplicationEvent, concurrency::Signal<>> observers_;
};

} // namespace orvane::ui
