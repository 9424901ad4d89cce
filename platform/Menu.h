#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// A menu as data: what the application puts into its main menu or a status item's menu. Actions are selector-like
// names resolved by whoever hosts the menu ("copy:" goes to the first responder).
struct MenuItem {
    std::string title;
    std::string keyEquivalent;
    std::uint64_t modifierFlags = 0; // the keyboard modifier bits of KeyboardEvents.h
    std::string action;
    bool isSeparator = false;
    bool isEnabled = true;
    std::optional<std::vector<MenuItem>> submenu;
    std::string submenuTitle;

    static MenuItem separator() {
        MenuItem item;
        item.isSeparator = true;
        return item;
    }
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
    friend bool operator==(const Menu&, const Menu&) = default;
};

} // namespace orvane::platform
