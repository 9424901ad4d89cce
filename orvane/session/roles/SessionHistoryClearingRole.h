#pragma once

#include "concurrency/Task.h"
#include "orvane/records/HistoryWriteLease.h"

namespace orvane {

// The dictation session as the callers that empty the local history see it (the settings window's history page and
// the status menu's clear command): the clear goes through the session, so that no dictation writes into a history
// that is being emptied.
class SessionHistoryClearingRole {
public:
    // Clears the mounted account's history under `lease`. Throws HistoryDeletionError(activeDictationOwner) at once,
    // changing nothing, while a dictation may still write to history or another clear runs; otherwise the history
    // store's own error, unchanged, once the session has settled again.
    virtual concurrency::Task<void> clearHistory(HistoryWriteLease lease) = 0;

protected:
    ~SessionHistoryClearingRole() = default;
};

} // namespace orvane
