#pragma once

#include "platform/Alerts.h"

namespace orvane::ui {

// Application-modal message boxes. `runModal` spins a nested event loop until the user answers, as a modal alert
// does: the main executor's work keeps running meanwhile. Only a button answers: Escape and the window manager's close
// are refused (no button means "dismiss"), so no confirmation is ever given by leaving the box. Main thread only.
class QtAlerts final : public platform::Alerts {
public:
    int runModal(const platform::AlertRequest& alert) override;
};

} // namespace orvane::ui
