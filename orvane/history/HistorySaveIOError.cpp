/*
 * Names each save error code and builds the error's message as "history save: " followed by that
 * name.
 */
#include "orvane/history/HistorySaveIOError.h"

#include <string>

namespace orvane {

std::string_view historySaveIOErrorCodeName(HistorySaveIOErrorCode code) {
    return code == HistorySaveIOErrorCode::duplicateRequestID ? "duplicateRequestID" : "insufficientCapacityForRepair";
}

HistorySaveIOError::HistorySaveIOError(Code code)
    : CodedError(code, "history save: " + std::string(historySaveIOErrorCodeName(code))) {}

} // namespace orvane
