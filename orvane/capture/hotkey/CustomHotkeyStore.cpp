/*
 * Loads, saves and formats the user's custom shortcut, kept in ChannelDefaults under three keys.
 * load and save share isRefusedKeyCode: load never returns a refused key, and save removes all
 * three keys for one instead of writing them. keyCaps turns the stored modifier mask and label
 * into display key caps.
 */
#include "orvane/capture/hotkey/CustomHotkeyStore.h"

#include "orvane/capture/hotkey/HotkeyModifiers.h"

#include <limits>

namespace orvane {
namespace {

bool fitsUnsigned32(std::int64_t value) {
    // Guards the later casts to uint32. For example, 4294967295 fits, while -1 and 4294967296 do
    // not.
    return value >= 0 && value <= std::numeric_limits<std::uint32_t>::max();
}

} // namespace

const std::set<std::uint32_t>& CustomHotkeyStore::reservedKeyCodes() {
    static const std::set<std::uint32_t> reserved = {hotkey_key_code::deleteKey, hotkey_key_code::forwardDelete};
    return reserved;
}

bool CustomHotkeyStore::isRefusedKeyCode(std::int64_t keyCode) {
    // Escape is compared directly. Other codes are range-checked before the set lookup, so a
    // negative or oversized value cannot wrap onto a reserved code.
    return keyCode == hotkey_key_code::escape ||
           (fitsUnsigned32(keyCode) && reservedKeyCodes().contains(static_cast<std::uint32_t>(keyCode)));
}

std::optional<CustomHotkeyStore::Captured> CustomHotkeyStore::load(const ChannelDefaults& defaults) {
    if (!defaults.hasObject(kKeyCodeKey))
        return std::nullopt;
    // Values the system never writes (not integers, outside 32 bits) count as not configured.
    auto keyCode = defaults.integer(kKeyCodeKey);
    if (!keyCode || !fitsUnsigned32(*keyCode) || isRefusedKeyCode(*keyCode))
        return std::nullopt;
    // A missing modifiers key means no modifiers. A present but unusable one makes the whole
    // shortcut unusable.
    std::int64_t modifiers = 0;
    if (defaults.hasObject(kModifiersKey)) {
        auto stored = defaults.integer(kModifiersKey);
        if (!stored || !fitsUnsigned32(*stored))
            return std::nullopt;
        modifiers = *stored;
    }
    // A missing label and an empty one are treated alike.
    auto label = defaults.string(kKeyLabelKey).value_or("");
    if (label.empty())
        return std::nullopt;
    return Captured{static_cast<std::uint32_t>(*keyCode), static_cast<std::uint32_t>(modifiers), std::move(label)};
}

std::expected<void, platform::PreferencesError> CustomHotkeyStore::save(const Captured& captured,
                                                                        ChannelDefaults& defaults) {
    // All three writes or removals are attempted even when one fails; the first failure in key
    // order is returned.
    std::expected<void, platform::PreferencesError> results[3];
    if (isRefusedKeyCode(captured.keyCode)) {
        results[0] = defaults.remove(kKeyCodeKey);
        results[1] = defaults.remove(kModifiersKey);
        results[2] = defaults.remove(kKeyLabelKey);
    } else {
        results[0] = defaults.set(kKeyCodeKey, captured.keyCode);
        results[1] = defaults.set(kModifiersKey, captured.carbonModifiers);
        results[2] = defaults.set(kKeyLabelKey, captured.keyLabel);
    }
    for (auto& result : results)
        if (!result)
            return result;
    return {};
}

std::vector<std::string> CustomHotkeyStore::Captured::keyCaps() const {
    std::vector<std::string> caps;
    // Modifier caps are added in this fixed order whatever order the bits were set in. A mask with
    // no known bits gives just the label.
    if (carbonModifiers & carbon_modifier::controlKey)
        caps.emplace_back("⌃");
    if (carbonModifiers & carbon_modifier::optionKey)
        caps.emplace_back("⌥");
    if (carbonModifiers & carbon_modifier::shiftKey)
        caps.emplace_back("⇧");
    if (carbonModifiers & carbon_modifier::cmdKey)
        caps.emplace_back("⌘");
    caps.push_back(keyLabel);
    return caps;
}

} // namespace orvane
