#pragma once

namespace orvane {

// Where the replay of staged ready results into history stands: a pass runs (a new request only asks for a rerun),
// a retry waits for its delay, or nothing is running or pending.
enum class ReadyResultReplayPhase { running, retryScheduled, settled };

} // namespace orvane
