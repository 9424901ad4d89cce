#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The Fn key's state as the several event roads reported it at one observation of the "fn" preset.
struct FnDiagnosticObservation {
    std::optional<bool> cgEventFnDown;
    std::optional<bool> cgEventKeyIsFn;
    bool hidFnFlag = false;
    bool sessionFnFlag = false;
    bool hidFnKeyDown = false;
    bool sessionFnKeyDown = false;
    std::int64_t sampleDelayMS = 0; // 0...120000

    friend bool operator==(const FnDiagnosticObservation&, const FnDiagnosticObservation&) = default;
};

// One raw observation of the global hotkey monitor, content-free: which observer saw what, for which preset, and what
// the monitor concluded. The monitor fills it; the diagnostics hand it on, bounded and sanitized.
struct HotkeyMonitorDiagnosticEvent {
    enum class Source { local, global, carbon };
    enum class Code { modifierFlagsChanged, carbonPressed, carbonReleased };
    enum class Transition { ignored, pressed, released };

    double uptime = 0; // seconds since boot at the observation
    Source source = Source::local;
    Code code = Code::modifierFlagsChanged;
    std::string shortcut; // the preset's raw name
    std::optional<int> keyCode;
    std::optional<std::uint64_t> modifierFlags;
    std::optional<Transition> transition;
    std::optional<bool> activeBefore;
    std::optional<bool> activeAfter;
    std::optional<bool> rightCommandHeld;
    std::optional<bool> rightOptionHeld;
    bool secureInputEnabled = false;
    std::optional<FnDiagnosticObservation> fnObservation;
    int droppedBefore = 0; // observations the hand-off lost before this one
    std::optional<int> expectedMainKeyCode;
    bool wasGuidedCapture = false;

    // True unless the observation concerns a key other than the configured main key of a key-plus-modifier shortcut.
    bool isMainKeyEvent() const { return !expectedMainKeyCode || (keyCode && *keyCode == *expectedMainKeyCode); }

    // The sanitized "support_" fields of a "support_hotkey" event. The Fn fields are written only for the "fn" preset.
    DiagnosticFields supportFields() const;

    friend bool operator==(const HotkeyMonitorDiagnosticEvent&, const HotkeyMonitorDiagnosticEvent&) = default;
};

std::string_view rawValue(HotkeyMonitorDiagnosticEvent::Source source);
std::string_view rawValue(HotkeyMonitorDiagnosticEvent::Code code);
std::string_view rawValue(HotkeyMonitorDiagnosticEvent::Transition transition);

// The "support_event_uptime_ms" value of an uptime in seconds: whole milliseconds, cut; none when the uptime is not
// finite, negative, or too large to be exact in a double's integer range.
std::optional<std::uint64_t> supportUptimeMilliseconds(double uptimeSeconds);

} // namespace orvane
