/*
 * Maps a key event type to its one-bit monitor mask.
 */
#include "platform/KeyboardEvents.h"

namespace orvane::platform {

std::uint64_t keyEventMaskFor(KeyEventType type) {
    switch (type) {
    case KeyEventType::keyDown:
        return key_event_mask::keyDown;
    case KeyEventType::keyUp:
        return key_event_mask::keyUp;
    case KeyEventType::flagsChanged:
        return key_event_mask::flagsChanged;
    }
    // Reached only for a value outside the enum; zero selects no events.
    return 0;
}

} // namespace orvane::platform
