/*
 * Gathers the snapshot states of the HUD, kit, onboarding, settings and history areas into one
 * list, moving each area's states over in that order.
 */
#include "ui/qt/SnapshotStates.h"

#include <iterator>

namespace orvane::ui {

std::vector<ViewState> registeredSnapshotStates() {
    std::vector<ViewState> states;
    for (auto area : {hudSnapshotStates, kitSnapshotStates, onboardingSnapshotStates, settingsSnapshotStates,
                      historySnapshotStates}) {
        auto more = area();
        states.insert(states.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return states;
}

} // namespace orvane::ui
