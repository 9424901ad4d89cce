#pragma once

#include "platform/SavePanels.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// One modal save panel as a desktop draws it: it opens in the user's documents folder with the proposed name typed in,
// offers plain text only when the request says so, and ends once: with the file the user chose, or with none when
// the user cancelled (an empty choice is a cancel). Whatever comes after the end is dropped.
class SavePanelPresentation {
public:
    static constexpr const char* kPlainTextFilter = "Текст (*.txt)";
    static constexpr const char* kSaveButton = "Сохранить";

    SavePanelPresentation(SavePanelRequest request, std::filesystem::path documentsFolder);

    const std::filesystem::path& folder() const { return folder_; }
    const std::string& proposedName() const { return request_.proposedName; }
    std::filesystem::path proposedFile() const { return folder_ / request_.proposedName; }
    // The name filters offered, in order; none offers every file.
    std::vector<std::string> nameFilters() const;

    void choose(std::filesystem::path file);
    void cancel();

    bool ended() const { return ended_; }
    const std::optional<std::filesystem::path>& chosen() const { return chosen_; }
    // Called once, when the panel ends.
    void setEndedHandler(std::function<void()> handler) { endedHandler_ = std::move(handler); }

private:
    void end(std::optional<std::filesystem::path> chosen);

    SavePanelRequest request_;
    std::filesystem::path folder_;
    bool ended_ = false;
    std::optional<std::filesystem::path> chosen_;
    std::function<void()> endedHandler_;
};

} // namespace orvane::platform
