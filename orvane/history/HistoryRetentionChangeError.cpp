/*
 * Gives each retention-change code a name and builds the errors from it. The message is a fixed
 * prefix followed by the code's name. The public constructor sets both counts to zero; only the
 * partialRemoval factory passes counts in, and equality compares them too.
 */
#include "orvane/history/HistoryRetentionChangeError.h"

#include <string>

namespace orvane {

std::string_view historyRetentionChangeErrorCodeName(HistoryRetentionChangeErrorCode code) {
    switch (code) {
    case HistoryRetentionChangeErrorCode::confirmationRequired:
        return "confirmationRequired";
    case HistoryRetentionChangeErrorCode::partialRemoval:
        return "partialRemoval";
    case HistoryRetentionChangeErrorCode::notMounted:
        return "notMounted";
    case HistoryRetentionChangeErrorCode::staleAccountLease:
        return "staleAccountLease";
    case HistoryRetentionChangeErrorCode::changeAlreadyInProgress:
        return "changeAlreadyInProgress";
    case HistoryRetentionChangeErrorCode::inventoryLimitExceeded:
        return "inventoryLimitExceeded";
    }
    // A value outside the listed enumerators gets the changeAlreadyInProgress name.
    return "changeAlreadyInProgress";
}

HistoryRetentionChangeError::HistoryRetentionChangeError(Code code) : HistoryRetentionChangeError(code, 0, 0) {}

HistoryRetentionChangeError::HistoryRetentionChangeError(Code code, int removed, int expected)
    : CodedError(code, "history retention change: " + std::string(historyRetentionChangeErrorCodeName(code))),
      removed_(removed), expected_(expected) {}

// For example, partialRemoval(3, 5) carries removed 3 and expected 5, and it is not equal to
// partialRemoval(4, 5).
HistoryRetentionChangeError HistoryRetentionChangeError::partialRemoval(int removed, int expected) {
    return HistoryRetentionChangeError(Code::partialRemoval, removed, expected);
}

} // namespace orvane
