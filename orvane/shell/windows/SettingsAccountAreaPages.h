#pragma once

#include "orvane/shell/windows/SettingsWindowContent.h"

namespace orvane {

class AppGraph;

// `sources` with the Appearance, Account and History pages in the settings window's page slots, over the graph's
// services: the menu-bar setting and the HUD's preferences; the account service with the e-mail code sheet's presenter,
// the one browser account entry, the update action, the technical report of the session and the window manager's
// sign-out; the history store with the history adapter. The graph outlives every content made.
SettingsWindowSources withSettingsAccountAreaPages(SettingsWindowSources sources, AppGraph& graph);

} // namespace orvane
