/*
 * Binds the update check either to an observed availability or to a fixed manual performer. Menu
 * validation and the check both read canCheckForUpdates, so a check runs only while it is true and
 * a performer is set. configureManual drops any observation before setting availability to true,
 * so no earlier observer can overwrite that value.
 */
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"

namespace orvane {

void TavrinManualUpdateAction::configure(const Availability& availability, Performer performer) {
    performCheck_ = std::move(performer);
    // The old subscription ends first: a value it delivers meanwhile must not overwrite the new one's.
    availabilityObservation_.reset();
    availabilityObservation_.emplace(availability([this](bool available) { canCheckForUpdates = available; }));
}

void TavrinManualUpdateAction::configureManual(Performer performer) {
    availabilityObservation_.reset();
    performCheck_ = std::move(performer);
    canCheckForUpdates = true;
}

void TavrinManualUpdateAction::checkForUpdates() {
    if (*canCheckForUpdates && performCheck_)
        performCheck_();
}

bool TavrinManualUpdateAction::validateMenuItem(const platform::MenuItem& item) {
    return item.action == kAction && *canCheckForUpdates;
}

void TavrinManualUpdateAction::performAction(std::string_view action, const platform::MenuItem&) {
    if (action == kAction)
        checkForUpdates();
}

} // namespace orvane
