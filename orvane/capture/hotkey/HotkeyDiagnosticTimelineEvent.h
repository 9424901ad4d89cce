#pragma once

#include "orvane/capture/hotkey/HotkeyDiagnosticCodingError.h"
#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"
#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace orvane {

// One content-free entry of a guided hotkey capture's timeline: a monitor observation ("local", "global", "carbon"),
// a hotkey event the session received ("coordinator") or a session trace event ("system"), with its time since the
// capture started.
struct HotkeyDiagnosticTimelineEvent {
    std::int64_t elapsedMS = 0; // 0...120000
    std::string source;
    std::string code;
    std::string shortcut;
    std::optional<std::int64_t> keyCode;
    std::optional<std::uint64_t> modifierFlags;
    std::optional<std::string> transition;
    std::optional<bool> activeBefore;
    std::optional<bool> activeAfter;
    std::optional<bool> rightCommandHeld;
    std::optional<bool> rightOptionHeld;
    bool secureInputEnabled = false;
    bool appActive = false;
    std::optional<std::string> frontmostBundleID;
    std::optional<std::string> coordinatorState;
    std::optional<std::string> sessionID;
    std::optional<HotkeyDiagnosticDetail> detail;
    std::optional<FnDiagnosticObservation> fnObservation;

    friend bool operator==(const HotkeyDiagnosticTimelineEvent&, const HotkeyDiagnosticTimelineEvent&) = default;
};

// Absent values are left out of the object.
nlohmann::json hotkeyDiagnosticTimelineEventJson(const HotkeyDiagnosticTimelineEvent& event);
// Requires the six always-written keys; an unknown detail code fails.
[[nodiscard]] std::expected<HotkeyDiagnosticTimelineEvent, HotkeyDiagnosticCodingError>
decodeHotkeyDiagnosticTimelineEvent(const nlohmann::json& json);

} // namespace orvane
