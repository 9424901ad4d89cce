/*
 * Plays this application on the simulated desktop. Activity is read from the workspace's frontmost
 * process rather than stored. Termination goes through an optional should-terminate handler that
 * can end the process at once, defer until replyToShouldTerminate, or cancel. Observer events and
 * the reopen handler run on a later turn of the desktop's executor, while will-terminate is
 * emitted synchronously. Menu items are validated by asking each item's live target.
 */
#include "platform/sim/SimApplication.h"

#include "platform/sim/SimDesktop.h"

#include <algorithm>

namespace orvane::platform::sim {

SimApplication::SimApplication(SimDesktop& desktop) : desktop_(desktop) {}

bool SimApplication::isActive() const {
    // Active exactly when the workspace's frontmost pid is this process's pid, so bringing another
    // pid to front deactivates it.
    return desktop_.workspace().frontmostPid() == desktop_.ownPid();
}

void SimApplication::activateIgnoringOtherApps() {
    desktop_.record("application.activate");
    desktop_.workspace().bringToFront(desktop_.ownPid());
}

void SimApplication::terminate() {
    desktop_.record("application.terminate");
    // Counted before the guard, so requests made while a reply is pending or after termination
    // still show in terminateRequests.
    ++terminateRequests_;
    if (terminated_ || terminationPending_)
        return;
    // With no handler installed, termination proceeds immediately.
    auto reply = shouldTerminate_ ? shouldTerminate_() : TerminateReply::terminateNow;
    switch (reply) {
    case TerminateReply::terminateNow:
        terminateNow();
        break;
    case TerminateReply::terminateLater:
        // Later terminate calls return at the guard until replyToShouldTerminate clears this flag.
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
    // A reply with no deferred request is logged but changes nothing.
    if (!terminationPending_)
        return;
    terminationPending_ = false;
    if (shouldTerminate)
        terminateNow();
}

void SimApplication::terminateNow() {
    // Set before observers run, so a terminate call from a will-terminate observer returns at the
    // guard.
    terminated_ = true;
    // Will-terminate runs synchronously before the process ends, as the platform does it.
    auto it = observers_.find(ApplicationEvent::willTerminate);
    if (it != observers_.end())
        it->second.emit();
    desktop_.process().exit(0);
}

void SimApplication::reopen(bool hasVisibleWindows) {
    desktop_.record("application.reopen", hasVisibleWindows ? "visible" : "hidden");
    // The handler is looked up when the task runs, so one set after reopen but before the next
    // turn still answers.
    desktop_.post(concurrency::Duration::zero(), [this, hasVisibleWindows] {
        if (reopenHandler_)
            reopenAnswers_.push_back(reopenHandler_(hasVisibleWindows));
    });
}

namespace {

// Separators are never enabled. A live target's answer overrides the stored flag, and an expired
// target falls back to it.
bool simMenuItemEnabled(const MenuItem& item) {
    if (item.isSeparator)
        return false;
    if (auto target = item.target.lock())
        return target->validateMenuItem(item);
    return item.isEnabled;
}

// Recurses into submenus, overwriting each isEnabled in place, so callers pass a copy.
void simValidateItems(std::vector<MenuItem>& items) {
    for (auto& item : items) {
        item.isEnabled = simMenuItemEnabled(item);
        if (item.submenu)
            simValidateItems(*item.submenu);
    }
}

} // namespace

Menu SimApplication::openMainMenu() const {
    // Validates a copy so mainMenu_ keeps its stored flags.
    Menu menu = mainMenu_;
    simValidateItems(menu.items);
    return menu;
}

bool SimApplication::chooseMainMenuItem(const std::vector<std::string>& titles) {
    const std::vector<MenuItem>* level = &mainMenu_.items;
    const MenuItem* chosen = nullptr;
    for (const auto& title : titles) {
        // A further title after an item with no submenu fails. For example, {"File", "Open"}
        // answers false when File has no submenu.
        if (!level)
            return false;
        auto found = std::find_if(level->begin(), level->end(),
                                  [&](const MenuItem& item) { return !item.isSeparator && item.title == title; });
        if (found == level->end())
            return false;
        chosen = &*found;
        level = found->submenu ? &*found->submenu : nullptr;
    }
    // An empty title list leaves chosen null and answers false.
    if (!chosen || !simMenuItemEnabled(*chosen))
        return false;
    // The action may change the menu; it gets a copy of the item it was chosen from.
    const MenuItem item = *chosen;
    if (auto target = item.target.lock()) {
        desktop_.record("application.menuAction", item.action);
        target->performAction(item.action, item);
    } else {
        // Without a target nothing is performed. The choice only appears in the call log.
        desktop_.record("firstResponder." + item.action);
    }
    return true;
}

Appearance SimApplication::effectiveAppearance() const {
    // The override, when set, wins over the system appearance.
    return override_.value_or(systemAppearance_);
}

void SimApplication::setAppearanceOverride(std::optional<Appearance> appearance) {
    desktop_.record("application.setAppearance");
    override_ = appearance;
}

bool SimApplication::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    // Every policy is accepted.
    return true;
}

void SimApplication::setMainMenu(Menu menu) {
    desktop_.record("application.setMainMenu");
    mainMenu_ = std::move(menu);
}

concurrency::Subscription SimApplication::addObserver(ApplicationEvent event, Observer observer) {
    // operator[] creates the event's signal on the first subscription.
    return observers_[event].connect(std::move(observer));
}

void SimApplication::post(ApplicationEvent event) {
    // Emitted on a later turn, to the observers connected when the task runs.
    desktop_.post(concurrency::Duration::zero(), [this, event] {
        auto it = observers_.find(event);
        if (it != observers_.end())
            it->second.emit();
    });
}

void SimApplication::finishLaunching(bool postNotification) {
    // isRunning turns true at once; did-finish-launching reaches observers only on the next turn.
    running_ = true;
    if (postNotification)
        post(ApplicationEvent::didFinishLaunching);
}

void SimApplication::activeChanged(bool active) {
    post(active ? ApplicationEvent::didBecomeActive : ApplicationEvent::didResignActive);
}

} // namespace orvane::platform::sim
