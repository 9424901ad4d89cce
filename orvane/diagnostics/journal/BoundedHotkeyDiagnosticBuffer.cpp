/*
 * Hotkey events wait under one mutex between appends from any thread and a drain on the main
 * thread. `scheduled_` makes `append` return true only for the first event after a drain.
 * `dropped_` carries the count given up into the next drain.
 */
#include "orvane/diagnostics/journal/BoundedHotkeyDiagnosticBuffer.h"

#include <algorithm>

namespace orvane {

void BoundedHotkeyDiagnosticBuffer::countDrop() {
    // Saturates at kDroppedCeiling, so `dropped_ + 1` never overflows the int.
    dropped_ = std::min(kDroppedCeiling, dropped_ + 1);
}

bool BoundedHotkeyDiagnosticBuffer::append(HotkeyMonitorDiagnosticEvent event) {
    const std::lock_guard guard(lock_);
    if (events_.size() >= kCapacity) {
        const auto otherKey =
            std::find_if(events_.begin(), events_.end(), [](const auto& waiting) { return !waiting.isMainKeyEvent(); });
        if (otherKey != events_.end()) {
            events_.erase(otherKey);
        } else if (event.isMainKeyEvent()) {
            events_.erase(events_.begin());
        } else {
            countDrop();
            return false;
        }
        // An event already waiting was evicted to make room, so it also counts as one drop.
        countDrop();
    }
    events_.push_back(std::move(event));
    if (scheduled_) {
        return false;
    }
    scheduled_ = true;
    return true;
}

std::vector<HotkeyMonitorDiagnosticEvent> BoundedHotkeyDiagnosticBuffer::drain() {
    const std::lock_guard guard(lock_);
    std::vector<HotkeyMonitorDiagnosticEvent> taken;
    taken.reserve(kCapacity);
    taken.swap(events_);
    if (!taken.empty()) {
        taken.front().droppedBefore = dropped_;
    }
    dropped_ = 0;
    scheduled_ = false;
    return taken;
}

} // namespace orvane
