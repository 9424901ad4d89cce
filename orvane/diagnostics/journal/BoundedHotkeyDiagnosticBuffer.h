#pragma once

#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace orvane {

// The hand-off of hotkey observations from the monitor's event callbacks (any thread) to the main thread. It never
// blocks the monitor for more than an append and never grows past 64 events: when full it gives up an other-key event
// first, then the oldest, and refuses an other-key event when only main-key events wait. What it gave up reaches the
// diagnostics as the `droppedBefore` of the first event of the next drain.
class BoundedHotkeyDiagnosticBuffer {
public:
    static constexpr std::size_t kCapacity = 64;
    static constexpr int kDroppedCeiling = 1'000'000'000;

    // Stores the event; true when the caller must schedule a drain on the main thread (at most one is pending).
    bool append(HotkeyMonitorDiagnosticEvent event);
    // Every waiting event, oldest first, the first carrying the count given up since the last drain.
    std::vector<HotkeyMonitorDiagnosticEvent> drain();

private:
    void countDrop();

    std::mutex lock_;
    std::vector<HotkeyMonitorDiagnosticEvent> events_;
    bool scheduled_ = false;
    int dropped_ = 0;
};

} // namespace orvane
