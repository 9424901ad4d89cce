#pragma once

#include "orvane/capture/MicrophonePermission.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/foundation/AccessibilityPermission.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The hotkey facts that go with every hotkey diagnostic event into the ordinary timeline and the support journal.
struct HotkeySupportFacts {
    bool monitorStarted = false;
    bool registrationFailed = false;
    AccessibilityPermissionStatus accessibility = AccessibilityPermissionStatus::denied;
    RecordingActivationMode activationMode = RecordingActivationMode::tapToggle;
    MicrophonePermissionStatus microphone = MicrophonePermissionStatus::notDetermined;
    GlobalHotkeyShortcutPreset selectedPreset = GlobalHotkeyShortcutPreset::noHotkey;
    // The frontmost application's bundle identifier; none without a frontmost application or identifier.
    std::optional<std::string> frontmostBundleIdentifier;
    // Whether this application is active; none when there is no application object to ask.
    std::optional<bool> applicationActive;
    std::optional<GlobalHotkeyShortcutPreset> registeredPreset;
    // The stored custom shortcut (key code, hot-key modifiers), used when the selected preset is the custom one.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> customShortcut;
};

// The support fields of those facts; the expected key and modifiers only for the key-plus-modifier presets.
DiagnosticFields hotkeySupportSnapshot(const HotkeySupportFacts& facts);

} // namespace orvane
