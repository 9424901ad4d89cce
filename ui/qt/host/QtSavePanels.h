#pragma once

#include "platform/Log.h"
#include "platform/SavePanels.h"

namespace orvane::ui {

class ViewEngine;

// The save panel of the Qt host: Qt Quick's file dialog (dialogs/SavePanelView.qml) in an application-modal window
// of its own, opening in the user's documents folder with the proposed name, for plain-text files. `runModal` spins a
// nested event loop until the user saves or cancels; the main executor's work keeps running meanwhile. A panel that
// cannot be drawn is logged and answers no file. Main thread only.
class QtSavePanels final : public platform::SavePanels {
public:
    QtSavePanels(ViewEngine& views, platform::Logger logger);
    std::optional<std::filesystem::path> runModal(const platform::SavePanelRequest& request) override;

private:
    ViewEngine& views_;
    platform::Logger logger_;
};

} // namespace orvane::ui
