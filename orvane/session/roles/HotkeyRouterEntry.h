#pragma once

#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"

namespace orvane {

// Where gestures on the global shortcut enter the dictation session: presses, releases and cancel requests, each on
// the main thread in its own turn.
class HotkeyRouterEntry {
public:
    virtual void handleHotkeyEvent(const GlobalHotkeyEvent& event) = 0;

protected:
    ~HotkeyRouterEntry() = default;
};

} // namespace orvane
