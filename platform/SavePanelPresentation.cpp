/*
 * Holds one save panel's state and lets it end once, through either choose or cancel.
 */
#include "platform/SavePanelPresentation.h"

namespace orvane::platform {

SavePanelPresentation::SavePanelPresentation(SavePanelRequest request, std::filesystem::path documentsFolder)
    : request_(std::move(request)), folder_(std::move(documentsFolder)) {}

std::vector<std::string> SavePanelPresentation::nameFilters() const {
    if (request_.plainTextOnly)
        return {kPlainTextFilter};
    return {};
}

void SavePanelPresentation::choose(std::filesystem::path file) {
    if (file.empty())
        end(std::nullopt);
    else
        end(std::move(file));
}

void SavePanelPresentation::cancel() {
    end(std::nullopt);
}

// The first choose or cancel wins. Because ended_ is set before the handler runs, later calls,
// even from inside the handler, neither change chosen_ nor run the handler again.
void SavePanelPresentation::end(std::optional<std::filesystem::path> chosen) {
    if (ended_)
        return;
    ended_ = true;
    chosen_ = std::move(chosen);
    if (endedHandler_)
        endedHandler_();
}

} // namespace orvane::platform
