/*
 * Turns a key-down into the text of its key cap. A fixed table of key codes gives the special
 * labels; any other key is labelled by what it types, upper-cased, when that text ends in
 * printable ASCII.
 */
#include "orvane/settings/CustomHotkeyKeyLabel.h"

#include "orvane/records/UnicodeText.h"

#include <array>
#include <utility>

namespace orvane {

namespace {

constexpr std::array<std::pair<std::uint32_t, const char*>, 20> kSpecialKeyLabels = {{
    {36, "Ввод"}, {48, "Табуляция"}, {49, "Пробел"}, {53, "Esc"}, {122, "F1"}, {120, "F2"}, {99, "F3"},
    {118, "F4"},  {96, "F5"},        {97, "F6"},     {98, "F7"},  {100, "F8"}, {101, "F9"}, {109, "F10"},
    {103, "F11"}, {111, "F12"},      {123, "←"},     {124, "→"},  {125, "↓"},  {126, "↑"},
}};

bool capturedKeyLabelIsPrintableAscii(char32_t scalar) {
    return scalar >= 0x20 && scalar <= 0x7E;
}

} // namespace

std::optional<std::string> specialKeyLabel(std::uint32_t keyCode) {
    for (const auto& [code, label] : kSpecialKeyLabels)
        if (code == keyCode)
            return std::string(label);
    return std::nullopt;
}

std::optional<std::string> capturedKeyLabel(const platform::KeyEvent& event) {
    if (auto special = specialKeyLabel(event.keyCode))
        return special;
    const std::string& characters = event.charactersIgnoringModifiers;
    if (characters.empty())
        return std::nullopt;
    // everyScalar visits the scalars in order and the callback always continues, so last ends as
    // the final scalar: for "k" it is 'k', which passes the check, and the label becomes "K".
    char32_t last = 0;
    unicode::everyScalar(characters, [&](char32_t scalar) {
        last = scalar;
        return true;
    });
    if (!capturedKeyLabelIsPrintableAscii(last))
        return std::nullopt;
    return unicode::uppercased(characters);
}

} // namespace orvane
