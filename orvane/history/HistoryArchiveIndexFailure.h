#pragma once

#include "concurrency/Error.h"

#include <string>
#include <string_view>

namespace orvane {

enum class HistoryArchiveIndexFailureCode {
    unavailable,     // the database is closed, a statement failed, or free space is below the reserve
    corruptMetadata, // a metadata value or a stored item is out of bounds
};

std::string_view historyArchiveIndexFailureCodeName(HistoryArchiveIndexFailureCode code);

// The error of the archive index. Equal when the codes are equal.
class HistoryArchiveIndexFailure : public CodedError<HistoryArchiveIndexFailureCode> {
public:
    using Code = HistoryArchiveIndexFailureCode;

    explicit HistoryArchiveIndexFailure(Code code, std::string detail = {});

    static HistoryArchiveIndexFailure unavailable(std::string detail = {}) {
        return HistoryArchiveIndexFailure(Code::unavailable, std::move(detail));
    }
    static HistoryArchiveIndexFailure corruptMetadata(std::string detail = {}) {
        return HistoryArchiveIndexFailure(Code::corruptMetadata, std::move(detail));
    }
};

} // namespace orvane
