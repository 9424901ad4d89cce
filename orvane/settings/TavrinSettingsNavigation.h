#pragma once

#include "concurrency/Published.h"
#include "orvane/settings/TavrinSettingsDestination.h"

namespace orvane {

// Which page the settings window shows. The window manager owns it and hands it to the settings view, which shows the
// page of `destination` and follows its changes; the window manager moves it to a page it is asked to open, and after
// an account change hands the new content a new navigation on the page to keep. Main thread only.
class TavrinSettingsNavigation {
public:
    explicit TavrinSettingsNavigation(TavrinSettingsDestination destination = TavrinSettingsDestination::general)
        : destination(destination) {}
    TavrinSettingsNavigation(const TavrinSettingsNavigation&) = delete;
    TavrinSettingsNavigation& operator=(const TavrinSettingsNavigation&) = delete;

    concurrency::Published<TavrinSettingsDestination> destination;
};

} // namespace orvane
