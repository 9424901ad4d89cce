#pragma once

#include "platform/Uuid.h"

#include <cstddef>
#include <vector>

namespace orvane {

// The most recent sessions whose finalization timed out, oldest first. Only a late transcript consults the list: the
// first late answer of such a session is worth a trace, any further one is dropped silently.
inline constexpr std::size_t kTimedOutFinalizationSessionCapacity = 16;

// Appends the session, dropping the oldest one when the list is already full.
void recordTimedOutFinalization(std::vector<platform::Uuid>& sessionIDs, const platform::Uuid& sessionID);
// True when the session was listed; it is no longer listed afterwards.
bool takeTimedOutFinalization(std::vector<platform::Uuid>& sessionIDs, const platform::Uuid& sessionID);

} // namespace orvane
