/*
 * Turns a hotkey monitor event into the flat support field set. Enum values become fixed
 * snake_case texts, booleans "true" or "false" and numbers decimal, and each optional member is
 * written only when present. The fn-key sub-observation is added only for the "fn" shortcut, and
 * the whole set passes through sanitizedSupportFields before it is returned.
 */
#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"

#include "orvane/diagnostics/journal/SupportFieldEncoding.h"

#include <cmath>
#include <string_view>

namespace orvane {
namespace {

// Times 1,000 this gives 9,007,199,254,740,000 ms, which stays under the 9,007,199,254,740,991
// ceiling that featureFieldNumericBounds sets for support_event_uptime_ms.
constexpr double kLargestStampableUptimeSeconds = 9'007'199'254'740.0;

std::string flag(bool value) {
    return value ? "true" : "false";
}

void putFlag(DiagnosticFields& fields, std::string_view key, std::optional<bool> value) {
    if (value) {
        fields.emplace(key, flag(*value));
    }
}

} // namespace

std::string_view rawValue(HotkeyMonitorDiagnosticEvent::Source source) {
    using Source = HotkeyMonitorDiagnosticEvent::Source;
    switch (source) {
    case Source::local:
        return "local";
    case Source::global:
        return "global";
    case Source::carbon:
        return "carbon";
    }
    // Reached only for a value outside the declared cases, such as one cast from an integer; it
    // then reports the first case's text, as do the two functions below.
    return "local";
}

std::string_view rawValue(HotkeyMonitorDiagnosticEvent::Code code) {
    using Code = HotkeyMonitorDiagnosticEvent::Code;
    switch (code) {
    case Code::modifierFlagsChanged:
        return "modifier_flags_changed";
    case Code::carbonPressed:
        return "carbon_pressed";
    case Code::carbonReleased:
        return "carbon_released";
    }
    return "modifier_flags_changed";
}

std::string_view rawValue(HotkeyMonitorDiagnosticEvent::Transition transition) {
    using Transition = HotkeyMonitorDiagnosticEvent::Transition;
    switch (transition) {
    case Transition::ignored:
        return "ignored";
    case Transition::pressed:
        return "pressed";
    case Transition::released:
        return "released";
    }
    return "ignored";
}

// Returns none for NaN, infinity, negatives and uptimes at or past the limit; otherwise it
// truncates toward zero, so 12.3456 s gives 12345 ms.
std::optional<std::uint64_t> supportUptimeMilliseconds(double uptimeSeconds) {
    if (!std::isfinite(uptimeSeconds) || uptimeSeconds < 0 || uptimeSeconds >= kLargestStampableUptimeSeconds) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(uptimeSeconds * 1000.0);
}

DiagnosticFields HotkeyMonitorDiagnosticEvent::supportFields() const {
    DiagnosticFields fields;
    // Source, code, shortcut and secure-input state are always written; everything after them is
    // conditional.
    fields.emplace("support_hotkey_source", rawValue(source));
    fields.emplace("support_hotkey_code", rawValue(code));
    fields.emplace("support_shortcut", shortcut);
    fields.emplace("support_secure_input", flag(secureInputEnabled));
    // An uptime that cannot be stamped leaves the field out rather than writing a clamped value.
    if (const auto stamp = supportUptimeMilliseconds(uptime)) {
        fields.emplace("support_event_uptime_ms", std::to_string(*stamp));
    }
    if (keyCode) {
        fields.emplace("support_key_code", std::to_string(*keyCode));
    }
    if (modifierFlags) {
        fields.emplace("support_modifier_flags", std::to_string(*modifierFlags));
    }
    if (transition) {
        fields.emplace("support_transition", rawValue(*transition));
    }
    putFlag(fields, "support_active_before", activeBefore);
    putFlag(fields, "support_active_after", activeAfter);
    putFlag(fields, "support_right_command", rightCommandHeld);
    putFlag(fields, "support_right_option", rightOptionHeld);
    // Fn detail is added only when the shortcut name is exactly "fn" and an observation was
    // captured; the delay is then always written, while each of the six flags is written only when
    // known.
    if (shortcut == "fn" && fnObservation) {
        putFlag(fields, "support_fn_cg_down", fnObservation->cgEventFnDown);
        putFlag(fields, "support_fn_cg_key", fnObservation->cgEventKeyIsFn);
        putFlag(fields, "support_fn_hid_flag", fnObservation->hidFnFlag);
        putFlag(fields, "support_fn_session_flag", fnObservation->sessionFnFlag);
        putFlag(fields, "support_fn_hid_down", fnObservation->hidFnKeyDown);
        putFlag(fields, "support_fn_session_down", fnObservation->sessionFnKeyDown);
        fields.emplace("support_fn_delay_ms", std::to_string(fnObservation->sampleDelayMS));
    }
    // The sanitizer drops what fails its table: an unknown preset name, a negative key code.
    return sanitizedSupportFields(fields);
}

} // namespace orvane
