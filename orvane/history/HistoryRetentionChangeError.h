#pragma once

#include "concurrency/Error.h"

#include <string_view>

namespace orvane {

enum class HistoryRetentionChangeErrorCode {
    confirmationRequired,    // the user has to confirm what the change deletes (raised by the settings page only)
    partialRemoval,          // some of the files of a change could not be removed
    notMounted,              // no history is mounted
    staleAccountLease,       // the lease no longer names the mounted account, or the preview is another namespace's
    changeAlreadyInProgress, // the store is busy, the policy moved, the preview no longer matches, or an unfinished
                             // change (intent or operation) is on disk
    inventoryLimitExceeded,  // the outbox holds more than a change can take
};

std::string_view historyRetentionChangeErrorCodeName(HistoryRetentionChangeErrorCode code);

// Why a change of the storage policy was refused or stopped. Equal when the codes and, for a partial removal, the
// counts are equal.
class HistoryRetentionChangeError : public CodedError<HistoryRetentionChangeErrorCode> {
public:
    using Code = HistoryRetentionChangeErrorCode;

    explicit HistoryRetentionChangeError(Code code);
    static HistoryRetentionChangeError partialRemoval(int removed, int expected);

    int removed() const noexcept { return removed_; }
    int expected() const noexcept { return expected_; }

    friend bool operator==(const HistoryRetentionChangeError& a, const HistoryRetentionChangeError& b) {
        return a.code() == b.code() && a.removed_ == b.removed_ && a.expected_ == b.expected_;
    }

private:
    HistoryRetentionChangeError(Code code, int removed, int expected);

    int removed_ = 0;
    int expected_ = 0;
};

} // namespace orvane
