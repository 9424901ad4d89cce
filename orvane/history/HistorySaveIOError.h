#pragma once

#include "concurrency/Error.h"

#include <string_view>

namespace orvane {

enum class HistorySaveIOErrorCode {
    duplicateRequestID,            // a different entry or audio already stands under this id
    insufficientCapacityForRepair, // the stored entry is this save but its missing audio cannot be written again
};

std::string_view historySaveIOErrorCodeName(HistorySaveIOErrorCode code);

// A history file that cannot be placed without overwriting different data, or repaired for lack of space.
class HistorySaveIOError : public CodedError<HistorySaveIOErrorCode> {
public:
    using Code = HistorySaveIOErrorCode;
    explicit HistorySaveIOError(Code code);
};

} // namespace orvane
