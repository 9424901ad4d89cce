#pragma once

#include "concurrency/Error.h"

#include <string_view>

namespace orvane {

enum class HistoryDeletionErrorCode {
    partialRemoval,            // a file could not be removed; some were already gone
    notMounted,                // no history is mounted, or there is no current write lease
    staleAccountLease,         // the caller's lease is not the current one, or the mount changed while it waited
    deletionAlreadyInProgress, // another deletion, a clear or a retention change is running
    activeDictationOwner,      // a dictation still owns history work
    recoveryCleanupIncomplete, // history was cleared but a capture spool file of the account remained
};

std::string_view historyDeletionErrorCodeName(HistoryDeletionErrorCode code);

// Why a history change that names an account lease was refused or stopped. Equal when the codes and, for a partial
// removal, the counts are equal.
class HistoryDeletionError : public Error {
public:
    using Code = HistoryDeletionErrorCode;

    explicit HistoryDeletionError(Code code);
    static HistoryDeletionError partialRemoval(int removed, int expected);

    Code code() const noexcept { return code_; }
    int removed() const noexcept { return removed_; }
    int expected() const noexcept { return expected_; }

    friend bool operator==(const HistoryDeletionError& a, const HistoryDeletionError& b) {
        return a.code_ == b.code_ && a.removed_ == b.removed_ && a.expected_ == b.expected_;
    }

private:
    HistoryDeletionError(Code code, int removed, int expected);

    Code code_;
    int removed_ = 0;
    int expected_ = 0;
};

} // namespace orvane
