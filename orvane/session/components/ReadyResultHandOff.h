#pragma once

#include "orvane/records/HistoryWriteLease.h"
#include "orvane/session/rules/PendingHistoryPayload.h"
#include "platform/Uuid.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class DictationHistoryStore;

// The finished result of a dictation on its way to history. The delivery keeps it here as the pending result until
// history accepts it; the hand-off gives it to the history store (staged and saved), to the store's in-memory hold when
// the store refuses it, or drops it (and its spooled audio) when the account keeps no history. A result that nothing
// took stays pending, for the not-saved notice and a later mount.
//
// Main-thread confined; synchronous. The coordinator owns it and gives it its trace.
class ReadyResultHandOff {
public:
    // Records a trace event of the session `requestID` names: event name and details.
    using Trace = std::function<void(std::string_view event, const platform::Uuid& requestID, std::string details)>;

    ReadyResultHandOff(DictationHistoryStore& historyStore, Trace trace);

    const std::optional<PendingHistoryPayload>& pending() const { return pending_; }
    // The pending result when it is `requestID`'s, else none.
    PendingHistoryPayload* pendingOf(const platform::Uuid& requestID);
    bool isPending(const platform::Uuid& requestID) const { return pending_ && pending_->requestID == requestID; }
    // The delivery's result waits for history (replacing whatever waited).
    void hold(PendingHistoryPayload payload) { pending_ = std::move(payload); }
    // Forgets the pending result when it is `requestID`'s; forget() forgets any.
    void forget(const platform::Uuid& requestID);
    void forget() { pending_.reset(); }

    // Gives a finished result to history, to the store's in-memory hold, or drops it when the account keeps no
    // history. False: refused; a pending result stays pending. Taken, it is no longer pending.
    bool handOff(PendingHistoryPayload payload);
    // Holds a result in the store's memory only (shown unsaved, not written). False without an account or when the
    // store refuses.
    bool acceptHiddenHold(const PendingHistoryPayload& payload);
    // A mount of `lease`'s account: the pending result of that account saves under it from now on. True when the
    // pending result belongs to it.
    bool adoptMountedLease(const HistoryWriteLease& lease);

private:
    DictationHistoryStore& historyStore_;
    Trace trace_;
    std::optional<PendingHistoryPayload> pending_;
};

} // namespace orvane
