/*
 * Builds a row preview: the transcript's first kPreviewBytes bytes, trimmed from the end one byte
 * at a time until they form valid UTF-8.
 */
#include "orvane/history/HistoryPage.h"

#include "orvane/foundation/TextChecks.h"

namespace orvane {

std::string HistoryPageRow::previewOf(std::string_view transcript) {
    std::string_view preview = transcript.substr(0, kPreviewBytes);
    while (!preview.empty() && !isValidUtf8(preview)) {
        preview.remove_suffix(1);
    }
    return std::string(preview);
}

} // namespace orvane
