#pragma once

#include "platform/Menu.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// The Edit menu ("Правка") of a menu-bar application that has no document windows of its own: without it, text fields
// in its windows would get no Undo, Cut, Copy, Paste or Select All shortcuts. The items have no target; their actions
// go to the first responder.
struct AppEditMenu {
    struct ItemSpec {
        std::string title;
        std::string keyEquivalent;
        std::uint64_t modifiers = 0;
        std::string action;
        bool separatorBefore = false;

        friend bool operator==(const ItemSpec&, const ItemSpec&) = default;
    };

    static constexpr const char* kTitle = "Правка";
    // In menu order; built once.
    static const std::vector<ItemSpec>& itemSpecs();

    // Appends the Edit menu to `mainMenu` unless one of its items already carries a submenu titled "Правка"; true when
    // it was added. Idempotent.
    static bool ensureInstalled(platform::Menu& mainMenu);
    // An item titled "Правка" whose submenu holds the table's items, each after a separator where the table says so.
    static platform::MenuItem makeMenuItem();
};

} // namespace orvane
