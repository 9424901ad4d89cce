/*
 * Gathers every area's snapshot states into one list by calling each area's state function in the
 * order of the table below.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include <iterator>

namespace orvane::ui {

namespace {

// One area per line.
using AreaStates = std::vector<ViewState> (*)();
const AreaStates kSnapshotAreas[] = {
    hudSnapshotStates,
    kitSnapshotStates,
    onboardingSnapshotStates,
    historySnapshotStates,
    feedbackSnapshotStates,
    settingsSnapshotStates,
    settingsWindowSnapshotStates,
    sheetsSnapshotStates,
    accountSettingsSnapshotStates,
    accountSheetsSnapshotStates,
    menuSnapshotStates,
    dialogSnapshotStates,
};

} // namespace

std::vector<ViewState> registeredSnapshotStates() {
    std::vector<ViewState> states;
    for (auto area : kSnapshotAreas) {
        auto more = area();
        // Each call builds its states anew, and they are moved onto the end, so the result keeps
        // the order of the table and, within each area, that area's own order.
        states.insert(states.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return states;
}

} // namespace orvane::ui
