#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// The user's own key-plus-modifiers shortcut, kept in the channel defaults. Escape, Delete and Forward Delete are
// never stored and never loaded: they would take a key the user needs while dictating.
struct CustomHotkeyStore {
    static constexpr const char* kKeyCodeKey = "Orvane.customHotkey.keyCode";
    static constexpr const char* kModifiersKey = "Orvane.customHotkey.modifiers";
    static constexpr const char* kKeyLabelKey = "Orvane.customHotkey.keyLabel";

    struct Captured {
        std::uint32_t keyCode = 0;         // virtual key code of the main key
        std::uint32_t carbonModifiers = 0; // hot-key modifier mask
        std::string keyLabel;              // the key cap of the main key as the user sees it

        // One key cap per element: "⌃", "⌥", "⇧", "⌘" for the modifiers held, in that order, then the label.
        std::vector<std::string> keyCaps() const;

        friend bool operator==(const Captured&, const Captured&) = default;
    };

    static const std::set<std::uint32_t>& reservedKeyCodes();
    // Escape or one of the reserved keys.
    static bool isRefusedKeyCode(std::int64_t keyCode);

    // None when nothing usable is stored: no key code, a refused or out-of-range one, an out-of-range mask, or an empty
    // label.
    static std::optional<Captured> load(const ChannelDefaults& defaults);
    // Stores the three values, or removes all three keys for a refused key code.
    [[nodiscard]] static std::expected<void, platform::PreferencesError> save(const Captured& captured,
                                                                              ChannelDefaults& defaults);
};

} // namespace orvane
