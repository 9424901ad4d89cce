#include "platform/sim/SimApplication.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimApplication::SimApplication(SimDesktop& desktop) : desktop_(desktop) {}

bool SimApplication::isActive() const {
    return desktop_.workspace().frontmostPid() == desktop_.ownPid();
}

void SimApplication::activateIgnoringOtherApps() {
    desktop_.record("application.activate");
    desktop_.workspace().bringToFront(desktop_.ownPid());
}

void SimApplication::terminate() {
    desktop_.record("application.terminate");
    ++terminateRequests_;
    if (terminated_ || terminationPending_)
        return;
    auto reply = shouldTerminate_ ? shouldTerminate_() : TerminateReply::terminateNow;
    switch (reply) {
    case TerminateReply::terminateNow:
        terminateNow();
        break;
    case TerminateReply::terminateLater:
        terminationPending_ = true;
        break;
    case TerminateReply::terminateCancel:
        break;
    }
}

void SimApplication::setShouldTerminateHandler(ShouldTerminateHandler handler) {
    shouldTerminate_ = std::move(handler);
}

void SimApplication::replyToShouldTerminate(bool shouldTerminate) {
    desktop_.record("application.replyToShouldTerminate", shouldTerminate ? "true" : "false");
    if (!terminationPending_)
        return;
    terminationPending_ = false;
    if (shouldTerminate)
        terminateNow();
}

void SimApplication::terminateNow() {
    terminated_ = true;
    // Will-terminate runs synchronously before the process ends, as the platform does it.
    auto it = observers_.find(ApplicationEvent::willTerminate);
    if (it != observers_.end())
        it->second.emit();
    desktop_.process().exit(0);
}

Appearance SimApplication::effectiveAppearance() const {
    return override_.value_or(systemAppearance_);
}

void SimApplication::setAppearanceOverride(std::optional<Appearance> appearance) {
    desktop_.record("application.setAppearance");
    override_ = appearance;
}

bool SimApplication::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    return true;
}

void SimApplication::setMainMenu(Menu menu) {
    desktop_.record("application.setMainMenu");
    mainMenu_ = std::move(menu);
}

concurrency::Subscription SimApplication::addObserver(ApplicationEvent event, Observer observer) {
    return observers_[event].connect(std::move(observer));
}

void SimApplication::post(ApplicationEvent event) {
    desktop_.post(concurrency::Duration::zero(), [this, event] {
        auto it = observers_.find(event);
        if (it != observers_.end())
            it->second.emit();
    });
}

void SimApplication::finishLaunching(bool postNotification) {
    running_ = true;
    if (postNotification)
        post(ApplicationEvent::didFinishLaunching);
}

void SimApplication::activeChanged(bool active) {
    post(active ? ApplicationEvent::didBecomeActive : ApplicationEvent::didResignActive);
}

} // namespace orvane::platform::sim
