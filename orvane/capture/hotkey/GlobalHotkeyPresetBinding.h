#pragma once

#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/foundation/ChannelDefaults.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

inline constexpr const char* kSelectedGlobalHotkeyPresetKey = "Orvane.selectedGlobalHotkeyPreset";
// Any value under this key, even false, means onboarding runs and the Fn key is the first shortcut offered.
inline constexpr const char* kOnboardingInProgressKey = "Tavrin.onboardingInProgress";

// A key plus modifiers registered as a system-wide hot key.
struct CarbonShortcut {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    friend bool operator==(const CarbonShortcut&, const CarbonShortcut&) = default;
};

// "Control + Option + Space": what debug lines and error descriptions show.
std::string_view displayName(GlobalHotkeyShortcutPreset preset);
// "Ctrl+Opt+Space": what the monitor-started log line shows.
std::string_view shortLabel(GlobalHotkeyShortcutPreset preset);
// The fixed hot key of the four key-plus-modifier presets; none for every other preset (the custom one is stored).
std::optional<CarbonShortcut> fixedCarbonShortcut(GlobalHotkeyShortcutPreset preset);
// The presets recognised from modifier-flag events alone (Fn through right Shift).
bool isModifierOnly(GlobalHotkeyShortcutPreset preset);
// The physical keys a modifier-only preset watches, in listing order; empty for the others.
const std::vector<std::uint16_t>& watchedKeyCodes(GlobalHotkeyShortcutPreset preset);

struct SelectedHotkeyPreset {
    GlobalHotkeyShortcutPreset preset;
    // Storing a repaired choice could not be made durable (it still holds for this process).
    std::optional<platform::PreferencesError> repairFailure;
};

// The stored choice when it names a preset; otherwise Fn during onboarding, else right Option, written back.
SelectedHotkeyPreset loadSelectedGlobalHotkeyPreset(ChannelDefaults& defaults);

} // namespace orvane
