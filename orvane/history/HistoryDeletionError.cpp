/*
 * Gives each deletion error code a fixed name and builds errors whose message is "history
 * deletion: " followed by that name. The public constructor sets both counts to 0, so
 * `partialRemoval` is the only way to carry counts.
 */
#include "orvane/history/HistoryDeletionError.h"

#include <string>

namespace orvane {

std::string_view historyDeletionErrorCodeName(HistoryDeletionErrorCode code) {
    switch (code) {
    case HistoryDeletionErrorCode::partialRemoval:
        return "partialRemoval";
    case HistoryDeletionErrorCode::notMounted:
        return "notMounted";
    case HistoryDeletionErrorCode::staleAccountLease:
        return "staleAccountLease";
    case HistoryDeletionErrorCode::deletionAlreadyInProgress:
        return "deletionAlreadyInProgress";
    case HistoryDeletionErrorCode::activeDictationOwner:
        return "activeDictationOwner";
    case HistoryDeletionErrorCode::recoveryCleanupIncomplete:
        return "recoveryCleanupIncomplete";
    }
    // This is reached only for a value that is none of the enum's members, such as one cast from
    // an integer, and such a value reads as notMounted.
    return "notMounted";
}

HistoryDeletionError::HistoryDeletionError(Code code) : HistoryDeletionError(code, 0, 0) {}

HistoryDeletionError::HistoryDeletionError(Code code, int removed, int expected)
    : Error("history deletion: " + std::string(historyDeletionErrorCodeName(code))), code_(code), removed_(removed),
      expected_(expected) {}

HistoryDeletionError HistoryDeletionError::partialRemoval(int removed, int expected) {
    return HistoryDeletionError(Code::partialRemoval, removed, expected);
}

} // namespace orvane
