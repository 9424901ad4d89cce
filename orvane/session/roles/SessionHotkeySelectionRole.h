#pragma once

#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"

namespace orvane {

// The dictation session as the onboarding sees it when it hands over the shortcut the user chose. The outcome (a
// refusal during a dictation, a failed registration) shows only in the session's published state.
class SessionHotkeySelectionRole {
public:
    // Makes `preset` the selected shortcut, stores it and registers it (once the shell allows registration).
    virtual void selectHotkeyPreset(GlobalHotkeyShortcutPreset preset) = 0;

protected:
    ~SessionHotkeySelectionRole() = default;
};

} // namespace orvane
