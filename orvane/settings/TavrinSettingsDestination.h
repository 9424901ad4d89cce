#pragma once

namespace orvane {

// The pages of the settings window.
enum class TavrinSettingsDestination { general, text, appearance, history, account };

} // namespace orvane
