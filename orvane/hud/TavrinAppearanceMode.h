#pragma once

#include "platform/Application.h"

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

namespace platform {
class PreferencesSuite;
}

// The user's appearance preference, stored as its raw value under kTavrinAppearanceModeKey of the channel's defaults.
enum class TavrinAppearanceMode { system, light, dark };

inline constexpr std::string_view kTavrinAppearanceModeKey = "Tavrin.appearanceMode";
inline constexpr std::array kTavrinAppearanceModes{TavrinAppearanceMode::system, TavrinAppearanceMode::light,
                                                   TavrinAppearanceMode::dark};

// "system", "light", "dark": also the mode's identity (the appearance picker builds its identifiers from it).
std::string_view rawValue(TavrinAppearanceMode mode);
// The mode whose raw value equals `text` exactly (letter case included); none for anything else.
std::optional<TavrinAppearanceMode> tavrinAppearanceMode(std::string_view text);
// The stored mode; a missing key, a value that is not text, and any text other than "light" or "dark" read as system
// (and are left as they are).
TavrinAppearanceMode storedTavrinAppearanceMode(const platform::PreferencesSuite& defaults);

// The application's own appearance for a mode: none (follow the system) for system, light, or dark.
std::optional<platform::Appearance> appearanceOverride(TavrinAppearanceMode mode);
// Sets the application's appearance for `mode`: every open window recolours with the next draw.
void applyAppearanceMode(TavrinAppearanceMode mode, platform::Application& application);

} // namespace orvane
