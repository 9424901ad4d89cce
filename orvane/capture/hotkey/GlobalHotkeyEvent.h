#pragma once

#include <string_view>

namespace orvane {

// When a key transition happened, in seconds since system start-up (the clock of input event timestamps).
struct GlobalHotkeyEventTiming {
    double uptime = 0;

    friend bool operator==(const GlobalHotkeyEventTiming&, const GlobalHotkeyEventTiming&) = default;
};

// What the hotkey monitor hands to the session: the shortcut went down or up, or Escape asked to cancel a dictation.
struct GlobalHotkeyEvent {
    enum class Kind { pressed, released, cancelRequested };

    Kind kind = Kind::pressed;
    GlobalHotkeyEventTiming timing;

    static GlobalHotkeyEvent pressed(double uptime) { return {Kind::pressed, {uptime}}; }
    static GlobalHotkeyEvent released(double uptime) { return {Kind::released, {uptime}}; }
    static GlobalHotkeyEvent cancelRequested(double uptime) { return {Kind::cancelRequested, {uptime}}; }

    friend bool operator==(const GlobalHotkeyEvent&, const GlobalHotkeyEvent&) = default;
};

std::string_view globalHotkeyEventKindName(GlobalHotkeyEvent::Kind kind);

} // namespace orvane
