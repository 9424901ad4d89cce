#pragma once

#include "concurrency/Signal.h"
#include "platform/Application.h"

#include <map>

namespace orvane::platform::sim {

class SimDesktop;

// This application on the simulated desktop. It is active while its process is the frontmost application.
class SimApplication final : public Application {
public:
    explicit SimApplication(SimDesktop& desktop);

    bool isRunning() const override { return running_; }
    bool isActive() const override;
    void activateIgnoringOtherApps() override;
    void terminate() override;
    void setShouldTerminateHandler(ShouldTerminateHandler handler) override;
    void replyToShouldTerminate(bool shouldTerminate) override;
    Appearance effectiveAppearance() const override;
    std::optional<Appearance> appearanceOverride() const override { return override_; }
    void setAppearanceOverride(std::optional<Appearance> appearance) override;
    ActivationPolicy activationPolicy() const override { return policy_; }
    bool setActivationPolicy(ActivationPolicy policy) override;
    Menu mainMenu() const override { return mainMenu_; }
    void setMainMenu(Menu menu) override;
    concurrency::Subscription addObserver(ApplicationEvent event, Observer observer) override;
    bool launchedAsLoginItem() const override { return loginItemLaunch_; }

    // Script.
    // The event loop starts: isRunning turns true and did-finish-launching is posted (unless `postNotification` is
    // false, for a platform that never sends it).
    void finishLaunching(bool postNotification = true);
    void setSystemAppearance(Appearance appearance) { systemAppearance_ = appearance; }
    void setLaunchedAsLoginItem(bool value) { loginItemLaunch_ = value; }
    bool isTerminated() const { return terminated_; }
    bool terminationPending() const { return terminationPending_; }
    int terminateRequests() const { return terminateRequests_; }

    // Called by the desktop when this application's process gains or loses the front.
    void activeChanged(bool active);

private:
    void post(ApplicationEvent event);
    void terminateNow();

    SimDesktop& desktop_;
    bool running_ = false;
    bool terminated_ = false;
    bool terminationPending_ = false;
    int terminateRequests_ = 0;
    ShouldTerminateHandler shouldTerminate_;
    Appearance systemAppearance_ = Appearance::aqua;
    std::optional<Appearance> override_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    Menu mainMenu_;
    bool loginItemLaunch_ = false;
    std::map<ApplicationEvent, concurrency::Signal<>> observers_;
};

} // namespace orvane::platform::sim
