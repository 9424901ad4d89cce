#pragma once

namespace orvane {

// Whether an entry read earlier is still part of the mounted history, for a caller about to let a copy of it leave
// the machine.
enum class HistoryEntryPresence {
    kept,         // its row is in the index and no deletion of it has begun
    gone,         // the user's deletion of it began, or retention or a clear took its row: never again
    undetermined, // the lease moved on, the index is not ready or cannot answer, or a deletion or retention change is
                  // under way: ask again later
};

} // namespace orvane
