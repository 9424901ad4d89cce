/*
 * Keeps a bounded, oldest-first list of session IDs whose finalization timed out; recording
 * appends to it and taking removes from it.
 */
#include "orvane/session/rules/TimedOutFinalizationSessions.h"

#include <algorithm>

namespace orvane {

void recordTimedOutFinalization(std::vector<platform::Uuid>& sessionIDs, const platform::Uuid& sessionID) {
    // Erases enough from the front that the append leaves exactly the capacity. With 16 held, the
    // one oldest goes; a longer list shrinks to 15 before the push.
    if (sessionIDs.size() >= kTimedOutFinalizationSessionCapacity) {
        sessionIDs.erase(sessionIDs.begin(),
                         sessionIDs.begin() +
                             static_cast<std::ptrdiff_t>(sessionIDs.size() - kTimedOutFinalizationSessionCapacity + 1));
    }
    // Duplicates are not checked, so a session recorded twice stays listed until it is taken
    // twice.
    sessionIDs.push_back(sessionID);
}

bool takeTimedOutFinalization(std::vector<platform::Uuid>& sessionIDs, const platform::Uuid& sessionID) {
    // Only the first match is erased.
    const auto found = std::find(sessionIDs.begin(), sessionIDs.end(), sessionID);
    if (found == sessionIDs.end()) {
        return false;
    }
    sessionIDs.erase(found);
    return true;
}

} // namespace orvane
