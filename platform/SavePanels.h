#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::platform {

// What a save panel asks: the file name it proposes and the kind of file it saves.
struct SavePanelRequest {
    std::string proposedName;
    // Plain text is the only kind the application saves.
    bool plainTextOnly = true;
};

// The desktop's modal save panel. Main thread; `runModal` returns when the user has chosen a file or cancelled.
class SavePanels {
public:
    virtual ~SavePanels() = default;
    // The chosen file, or none when the user cancelled.
    virtual std::optional<std::filesystem::path> runModal(const SavePanelRequest& request) = 0;
};

} // namespace orvane::platform
