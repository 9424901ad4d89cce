#pragma once

#include "platform/Alerts.h"
#include "platform/Log.h"

namespace orvane::ui {

class ViewEngine;

// Application-modal alerts drawn by the host's own view (dialogs/AlertView.qml) in a dialog window of their own.
// `runModal` spins a nested event loop until the alert is answered, as a modal alert does: the main executor's work
// keeps running meanwhile. A button answers with its number; Escape and the window manager's close dismiss the alert
// unanswered (kAlertAborted), so leaving the box never confirms anything. An alert that cannot be drawn is logged and
// answers kAlertAborted at once. Main thread only.
class QtAlerts final : public platform::Alerts {
public:
    QtAlerts(ViewEngine& views, platform::Logger logger);
    int runModal(const platform::AlertRequest& alert) override;

private:
    ViewEngine& views_;
    platform::Logger logger_;
};

} // namespace orvane::ui
