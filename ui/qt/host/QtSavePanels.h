#pragma once

#include "platform/SavePanels.h"

namespace orvane::ui {

// The save panel of the Qt host: Qt's file dialog, application-modal, for plain-text files.
class QtSavePanels final : public platform::SavePanels {
public:
    std::optional<std::filesystem::path> runModal(const platform::SavePanelRequest& request) override;
};

} // namespace orvane::ui
