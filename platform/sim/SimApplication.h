#pragma once

#include "concurrency/Signal.h"
#include "platform/Application.h"

#include <map>
#include <string>
#include <vector>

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
    void setReopenHandler(ReopenHandler handler) override { reopenHandler_ = std::move(handler); }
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
    // The user opens the application again: the reopen handler runs on the main executor's next turn. The answers it
    // gave, in order, are kept.
    void reopen(bool hasVisibleWindows);
    const std::vector<bool>& reopenAnswers() const { return reopenAnswers_; }
    // The main menu as the user sees it when it opens: every item with a target asked whether it is enabled.
    Menu openMainMenu() const;
    // The user chooses the item reached by `titles` (a top-level item's title, then titles inside its submenus). The
    // menu validates it first; a disabled, missing or separator item does nothing and answers false. An item with a
    // target performs its action there; one without goes to the first responder, recorded as
    // "firstResponder.<action>" in the call log.
    bool chooseMainMenuItem(const std::vector<std::string>& titles);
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
    ReopenHandler reopenHandler_;
    std::vector<bool> reopenAnswers_;
    Appearance systemAppearance_ = Appearance::aqua;
    std::optional<Appearance> override_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    Menu mainMenu_;
    bool loginItemLaunch_ = false;
    std::map<ApplicationEvent, concurrency::Signal<>> observers_;
};

} // namespace orvane::platform::sim
