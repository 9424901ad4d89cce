#pragma once

#include "ui/qt/snapshots/SnapshotStateKit.h"

#include <vector>

namespace orvane::ui {

// Each area's snapshot states, in its own file.
std::vector<ViewState> hudSnapshotStates();
std::vector<ViewState> kitSnapshotStates();
std::vector<ViewState> onboardingSnapshotStates();
std::vector<ViewState> historySnapshotStates();
std::vector<ViewState> feedbackSnapshotStates();
std::vector<ViewState> settingsSnapshotStates();
std::vector<ViewState> settingsWindowSnapshotStates();
std::vector<ViewState> sheetsSnapshotStates();
std::vector<ViewState> accountSettingsSnapshotStates();
std::vector<ViewState> accountSheetsSnapshotStates();
std::vector<ViewState> menuSnapshotStates();
std::vector<ViewState> dialogSnapshotStates();

// Every area's states, in the order the areas are listed.
std::vector<ViewState> registeredSnapshotStates();

} // namespace orvane::ui
