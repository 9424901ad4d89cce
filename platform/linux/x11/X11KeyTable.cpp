#include "platform/linux/x11/X11KeyTable.h"

#include "platform/GlobalHotKeys.h"
#include "platform/KeyboardEvents.h"

#include <xcb/xproto.h>

namespace orvane::platform::linux_host {

std::optional<std::uint16_t> x11ModifiersForHotKeyModifiers(std::uint32_t modifiers) {
    namespace mod = hot_key_modifier;
    constexpr std::uint32_t known = mod::cmdKey | mod::shiftKey | mod::optionKey | mod::controlKey;
    if ((modifiers & ~known) != 0)
        return std::nullopt;
    std::uint16_t mask = 0;
    if (modifiers & mod::cmdKey)
        mask |= XCB_MOD_MASK_4;
    if (modifiers & mod::shiftKey)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & mod::optionKey)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & mod::controlKey)
        mask |= XCB_MOD_MASK_CONTROL;
    return mask;
}

std::optional<X11Chord> chordForKeyEvent(std::uint16_t keyCode, std::uint64_t modifierFlags, bool terminalHost) {
    auto key = keysymForVirtualKeyCode(keyCode);
    if (!key)
        return std::nullopt;
    X11Chord chord{*key, {}};
    std::uint64_t flags = modifierFlags & modifier_flag::deviceIndependentMask;
    if ((flags & modifier_flag::command) && commandMeansControl(keyCode)) {
        flags = (flags & ~modifier_flag::command) | modifier_flag::control;
        if (terminalHost)
            flags |= modifier_flag::shift;
    }
    for (auto flag : {modifier_flag::control, modifier_flag::shift, modifier_flag::option, modifier_flag::command})
        if (flags & flag)
            chord.modifiers.push_back(keysymForModifierFlag(flag));
    return chord;
}

} // namespace orvane::platform::linux_host
