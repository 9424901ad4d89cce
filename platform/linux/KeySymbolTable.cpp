/*
 * Two constant tables pair the ANSI virtual key codes with X11 keysyms, and the modifier keys with
 * their code, keysym and event flag. Every lookup scans in table order and the first match wins:
 * the key table is searched before the modifier table, and within the modifier table the left key
 * of each flag comes first. A three-entry list names the clipboard shortcut keys on which Control
 * and Command swap. charactersForKeysym works out text from the keysym value alone, without the
 * tables.
 */
#include "platform/linux/KeySymbolTable.h"

#include "platform/KeyboardEvents.h"

#include <X11/keysym.h>
#include <array>
#include <utility>

namespace orvane::platform::linux_host {

namespace {

// Virtual key code → key symbol. Letters map to their lower-case symbol: X binds a key by its first symbol.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 99> kVirtualKeySymbols{{
    {0x00, XK_a},         {0x01, XK_s},         {0x02, XK_d},           {0x03, XK_f},           {0x04, XK_h},
    {0x05, XK_g},         {0x06, XK_z},         {0x07, XK_x},           {0x08, XK_c},           {0x09, XK_v},
    {0x0B, XK_b},         {0x0C, XK_q},         {0x0D, XK_w},           {0x0E, XK_e},           {0x0F, XK_r},
    {0x10, XK_y},         {0x11, XK_t},         {0x12, XK_1},           {0x13, XK_2},           {0x14, XK_3},
    {0x15, XK_4},         {0x16, XK_6},         {0x17, XK_5},           {0x18, XK_equal},       {0x19, XK_9},
    {0x1A, XK_7},         {0x1B, XK_minus},     {0x1C, XK_8},           {0x1D, XK_0},           {0x1E, XK_bracketright},
    {0x1F, XK_o},         {0x20, XK_u},         {0x21, XK_bracketleft}, {0x22, XK_i},           {0x23, XK_p},
    {0x24, XK_Return},    {0x25, XK_l},         {0x26, XK_j},           {0x27, XK_apostrophe},  {0x28, XK_k},
    {0x29, XK_semicolon}, {0x2A, XK_backslash}, {0x2B, XK_comma},       {0x2C, XK_slash},       {0x2D, XK_n},
    {0x2E, XK_m},         {0x2F, XK_period},    {0x30, XK_Tab},         {0x31, XK_space},       {0x32, XK_grave},
    {0x33, XK_BackSpace}, {0x35, XK_Escape},    {0x41, XK_KP_Decimal},  {0x43, XK_KP_Multiply}, {0x45, XK_KP_Add},
    {0x47, XK_Num_Lock},  {0x4B, XK_KP_Divide}, {0x4C, XK_KP_Enter},    {0x4E, XK_KP_Subtract}, {0x51, XK_KP_Equal},
    {0x52, XK_KP_0},      {0x53, XK_KP_1},      {0x54, XK_KP_2},        {0x55, XK_KP_3},        {0x56, XK_KP_4},
    {0x57, XK_KP_5},      {0x58, XK_KP_6},      {0x59, XK_KP_7},        {0x5B, XK_KP_8},        {0x5C, XK_KP_9},
    {0x60, XK_F5},        {0x61, XK_F6},        {0x62, XK_F7},          {0x63, XK_F3},          {0x64, XK_F8},
    {0x65, XK_F9},        {0x67, XK_F11},       {0x69, XK_F13},         {0x6A, XK_F16},         {0x6B, XK_F14},
    {0x6D, XK_F10},       {0x6F, XK_F12},       {0x71, XK_F15},         {0x72, XK_Help},        {0x73, XK_Home},
    {0x74, XK_Prior},     {0x75, XK_Delete},    {0x76, XK_F4},          {0x77, XK_End},         {0x78, XK_F2},
    {0x79, XK_Next},      {0x7A, XK_F1},        {0x7B, XK_Left},        {0x7C, XK_Right},       {0x7D, XK_Down},
    {0x7E, XK_Up},        {0x40, XK_F17},       {0x4F, XK_F18},         {0x50, XK_F19},
}};

// One modifier key: its virtual key code, its X11 keysym and the event flag it sets. Some codes
// appear twice (0x3D for Alt_R and ISO_Level3_Shift, 0x3A for Alt_L and Meta_L), so several
// keysyms share a code.
struct ModifierKey {
    std::uint16_t keyCode;
    std::uint32_t keysym;
    std::uint64_t flag;
};

// The modifier keys, left and right. The first entry of each flag is the key a chord holds down.
constexpr std::array<ModifierKey, 11> kModifierKeys{{
    {0x38, XK_Shift_L, modifier_flag::shift},
    {0x3C, XK_Shift_R, modifier_flag::shift},
    {0x3B, XK_Control_L, modifier_flag::control},
    {0x3E, XK_Control_R, modifier_flag::control},
    {0x3A, XK_Alt_L, modifier_flag::option},
    {0x3D, XK_Alt_R, modifier_flag::option},
    {0x3D, XK_ISO_Level3_Shift, modifier_flag::option},
    {0x3A, XK_Meta_L, modifier_flag::option},
    {0x37, XK_Super_L, modifier_flag::command},
    {0x36, XK_Super_R, modifier_flag::command},
    {0x39, XK_Caps_Lock, modifier_flag::capsLock},
}};

// The virtual codes of V, C and A; 0x00 is A in the key table.
constexpr std::array<std::uint16_t, 3> kClipboardShortcutKeys{key_code::v, key_code::c, 0x00 /* A */};

std::uint32_t lowerCaseLetter(std::uint32_t keysym) {
    // Upper-case Latin keysyms sit at a fixed offset from the lower-case ones, so XK_Q becomes
    // XK_q; every other symbol passes unchanged.
    return keysym >= XK_A && keysym <= XK_Z ? keysym - XK_A + XK_a : keysym;
}

} // namespace

std::uint32_t keysymForModifierFlag(std::uint64_t flag) {
    // The first match wins, so option gives XK_Alt_L, not Alt_R or Meta_L; a mask of two flags
    // matches no entry and gives 0.
    for (const auto& modifier : kModifierKeys)
        if (modifier.flag == flag)
            return modifier.keysym;
    return 0;
}

std::optional<std::uint32_t> keysymForVirtualKeyCode(std::uint32_t keyCode) {
    // The key table is searched first and then the modifiers, where the first entry for a shared
    // code wins: 0x3D gives XK_Alt_R, not ISO_Level3_Shift.
    for (const auto& [code, keysym] : kVirtualKeySymbols)
        if (code == keyCode)
            return keysym;
    for (const auto& modifier : kModifierKeys)
        if (modifier.keyCode == keyCode)
            return modifier.keysym;
    return std::nullopt;
}

std::optional<std::uint16_t> virtualKeyCodeForKeysym(std::uint32_t keysym) {
    // Folding the case first lets XK_A find code 0x00 through XK_a.
    keysym = lowerCaseLetter(keysym);
    for (const auto& [code, symbol] : kVirtualKeySymbols)
        if (symbol == keysym)
            return static_cast<std::uint16_t>(code);
    // Modifier keysyms that share a code give the same code, so XK_ISO_Level3_Shift and XK_Alt_R
    // both give 0x3D, and XK_Meta_L gives 0x3A like Alt_L.
    for (const auto& modifier : kModifierKeys)
        if (modifier.keysym == keysym)
            return modifier.keyCode;
    return std::nullopt;
}

bool commandMeansControl(std::uint16_t keyCode) {
    for (auto shortcut : kClipboardShortcutKeys)
        if (shortcut == keyCode)
            return true;
    return false;
}

std::optional<std::uint64_t> modifierFlagForKeysym(std::uint32_t keysym) {
    // Any listed keysym, left or right, gives its flag, for example XK_Control_R gives control.
    for (const auto& modifier : kModifierKeys)
        if (modifier.keysym == keysym)
            return modifier.flag;
    return std::nullopt;
}

std::uint64_t reportedModifierFlags(std::uint16_t keyCode, std::uint64_t heldFlags) {
    // With Control held on V, the control bit is cleared and the command bit set, so Control+V
    // reports Command-V. Control on any other key, or Command on V, passes unchanged.
    if ((heldFlags & modifier_flag::control) && commandMeansControl(keyCode))
        return (heldFlags & ~modifier_flag::control) | modifier_flag::command;
    return heldFlags;
}

std::string charactersForKeysym(std::uint32_t keysym, bool shift) {
    // Keys that type a control character.
    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter:
        // Return and keypad Enter both type a carriage return.
        return "\r";
    case XK_Tab:
        return "\t";
    case XK_Escape:
        return "\x1b";
    case XK_BackSpace:
        // Backspace types DEL (0x7f), not BS.
        return "\x7f";
    default:
        break;
    }
    // Latin-1 symbols are their own code points; the rest of the keyboard types nothing we name.
    if (keysym < 0x20 || keysym > 0xff || (keysym >= 0x7f && keysym < 0xa0))
        return {};
    std::uint32_t code = keysym;
    // Shift alone decides the case, whichever case the keysym names: XK_A without Shift gives "a",
    // and XK_a with Shift gives "A".
    if (code >= 'A' && code <= 'Z' && !shift)
        code += 'a' - 'A';
    else if (code >= 'a' && code <= 'z' && shift)
        code -= 'a' - 'A';
    if (code < 0x80)
        return std::string(1, static_cast<char>(code));
    // Code points 0x80 to 0xff take two UTF-8 bytes: 0xe9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
    // 0xA9.
    return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

} // namespace orvane::platform::linux_host
