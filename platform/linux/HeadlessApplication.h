#pragma once

#include "concurrency/Executor.h"
#include "concurrency/Signal.h"
#include "platform/Application.h"
#include "platform/Process.h"
#include "platform/linux/DesktopHost.h"

#include <map>

namespace orvane::platform::linux_host {

// This application without a desktop integration: always the active application once running, no menus shown, no
// reopen event (a second launch reaches the running copy through its request for the main window instead), the quit
// protocol kept exactly (should-terminate, a later reply, will-terminate, then the process ends).
class HeadlessApplication final : public HostApplication {
public:
    HeadlessApplication(concurrency::Executor& main, Process& process);

    bool isRunning() const override { return running_; }
    bool isActive() const override { return running_; }
    void activateIgnoringOtherApps() override {}
    void terminate() override;
    void setShouldTerminateHandler(ShouldTerminateHandler handler) override { shouldTerminate_ = std::move(handler); }
    void replyToShouldTerminate(bool shouldTerminate) override;
    void setReopenHandler(ReopenHandler handler) override { reopen_ = std::move(handler); }
    Appearance effectiveAppearance() const override { return override_.value_or(Appearance::aqua); }
    std::optional<Appearance> appearanceOverride() const override { return override_; }
    void setAppearanceOverride(std::optional<Appearance> appearance) override { override_ = appearance; }
    ActivationPolicy activationPolicy() const override { return policy_; }
    bool setActivationPolicy(ActivationPolicy policy) override;
    Menu mainMenu() const override { return menu_; }
    void setMainMenu(Menu menu) override { menu_ = std::move(menu); }
    concurrency::Subscription addObserver(ApplicationEvent event, Observer observer) override;
    bool launchedAsLoginItem() const override { return false; }

    // The event loop has started: did-finish-launching and did-become-active follow on the main executor.
    void finishLaunching() override;
    // What ends the process once will-terminate has run; by default the process port exits with 0. The process entry
    // installs its own, which stops its services and leaves the main loop, so the process ends by returning 0.
    void setTerminationHandler(std::function<void()> handler) override { terminationHandler_ = std::move(handler); }
    bool isTerminating() const { return terminating_; }

private:
    void post(ApplicationEvent event);
    void terminateNow();

    concurrency::Executor& main_;
    Process& process_;
    bool running_ = false;
    bool terminating_ = false;
    bool pending_ = false;
    ShouldTerminateHandler shouldTerminate_;
    ReopenHandler reopen_;
    std::function<void()> terminationHandler_;
    std::optional<Appearance> override_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    Menu menu_;
    std::map<ApplicationEvent, concurrency::Signal<>> observers_;
};

} // namespace orvane::platform::linux_host
