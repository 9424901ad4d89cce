/*
 * Register and unregister calls are each recorded on the desktop and counted. Then `apply` either
 * pops the next scripted outcome for that call or falls back to a default status.
 */
#include "platform/sim/SimLoginItems.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimLoginItems::SimLoginItems(SimDesktop& desktop) : desktop_(desktop) {}

std::int64_t SimLoginItems::statusRawValue() const {
    // Counted through a mutable field so a const status read still registers.
    ++statusReads_;
    return status_;
}

std::expected<void, LoginItemError> SimLoginItems::registerItem() {
    desktop_.record("loginItems.register");
    ++registerCalls_;
    return apply(registerOutcomes_, kEnabled);
}

std::expected<void, LoginItemError> SimLoginItems::unregisterItem() {
    desktop_.record("loginItems.unregister");
    ++unregisterCalls_;
    return apply(unregisterOutcomes_, kNotRegistered);
}

void SimLoginItems::openSystemSettingsLoginItems() {
    desktop_.record("loginItems.openSettings");
    ++settingsOpened_;
}

std::expected<void, LoginItemError> SimLoginItems::apply(std::deque<SimLoginItemOutcome>& script,
                                                         std::int64_t defaultStatus) {
    // With no script, the default is used: register sets kEnabled and unregister sets
    // kNotRegistered, and the call succeeds.
    if (script.empty()) {
        status_ = defaultStatus;
        return {};
    }
    SimLoginItemOutcome outcome = std::move(script.front());
    script.pop_front();
    // An outcome without `statusAfter` leaves the status as it was; the status is set before any
    // scripted error is returned.
    if (outcome.statusAfter)
        status_ = *outcome.statusAfter;
    if (outcome.error)
        return std::unexpected(std::move(*outcome.error));
    return {};
}

} // namespace orvane::platform::sim
