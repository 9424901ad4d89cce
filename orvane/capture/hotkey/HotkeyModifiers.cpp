/*
 * Translates between an event's modifier flags, the hot-key service's modifier mask and the
 * physical key codes that produce each modifier. All three directions read one four-row table, so
 * they stay in step. carbonModifierMask goes from flags to a mask, and modifierKeyCodes goes from
 * a mask to the keys behind it.
 */
#include "orvane/capture/hotkey/HotkeyModifiers.h"

#include "platform/KeyboardEvents.h"

#include <array>

namespace orvane {
namespace {

// One modifier as each side names it: its event-flag bit, its hot-key mask bit, and the key codes
// of its left and right keys.
struct ModifierCorrespondence {
    std::uint64_t eventFlag;
    std::uint32_t carbonBit;
    std::uint16_t leftKey;
    std::uint16_t rightKey;
};

constexpr std::array<ModifierCorrespondence, 4> kModifierCorrespondences = {{
    {platform::modifier_flag::command, carbon_modifier::cmdKey, hotkey_key_code::leftCommand,
     hotkey_key_code::rightCommand},
    {platform::modifier_flag::shift, carbon_modifier::shiftKey, hotkey_key_code::shift, hotkey_key_code::rightShift},
    {platform::modifier_flag::option, carbon_modifier::optionKey, hotkey_key_code::leftOption,
     hotkey_key_code::rightOption},
    {platform::modifier_flag::control, carbon_modifier::controlKey, hotkey_key_code::control,
     hotkey_key_code::rightControl},
}};

} // namespace

std::uint32_t carbonModifierMask(std::uint64_t eventFlags) {
    std::uint32_t mask = 0;
    // Example: flags with the command and shift bits give cmdKey | shiftKey. A flag bit outside
    // the four rows adds nothing.
    for (const auto& row : kModifierCorrespondences)
        if (eventFlags & row.eventFlag)
            mask |= row.carbonBit;
    return mask;
}

std::set<std::uint16_t> modifierKeyCodes(std::uint32_t carbonMask) {
    std::set<std::uint16_t> codes;
    for (const auto& row : kModifierCorrespondences) {
        // Each modifier in the mask adds the keys of both sides. The set drops duplicates, so a
        // mask of Shift alone gives exactly the codes 56 and 60.
        if (carbonMask & row.carbonBit) {
            codes.insert(row.leftKey);
            codes.insert(row.rightKey);
        }
    }
    return codes;
}

} // namespace orvane
