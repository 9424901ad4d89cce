/*
 * Names the index's failure codes and builds each failure's message from the code's name plus an
 * optional detail.
 */
#include "orvane/history/HistoryArchiveIndexFailure.h"

namespace orvane {

// Any code other than unavailable is named corruptMetadata.
std::string_view historyArchiveIndexFailureCodeName(HistoryArchiveIndexFailureCode code) {
    return code == HistoryArchiveIndexFailureCode::unavailable ? "unavailable" : "corruptMetadata";
}

// For example, unavailable with detail "x" reads "history archive index unavailable: x"; an empty
// detail adds no colon.
HistoryArchiveIndexFailure::HistoryArchiveIndexFailure(Code code, std::string detail)
    : CodedError(code, "history archive index " + std::string(historyArchiveIndexFailureCodeName(code)) +
                           (detail.empty() ? std::string() : ": " + detail)) {}

} // namespace orvane
