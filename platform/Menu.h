#pragma once

#include "platform/PropertyValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

struct MenuItem;

// The object a menu item sends its action to. The menu asks it, each time the menu opens, whether the item is
// enabled; choosing an enabled item performs the item's action on it. Main thread only.
class MenuItemTarget {
public:
    virtual ~MenuItemTarget() = default;
    virtual bool validateMenuItem(const MenuItem& item) = 0;
    virtual void performAction(std::string_view action, const MenuItem& item) = 0;
};

// A menu as data: what the application puts into its main menu or a status item's menu. Actions are selector-like
// names. An item with a target sends its action there (the menu holds the target weakly, as the platform's menus do);
// an item without one goes to the first responder ("copy:" reaches the focused text field).
struct MenuItem {
    std::string title = {};
    std::string keyEquivalent = {};
    std::uint64_t modifierFlags = 0; // the keyboard modifier bits of KeyboardEvents.h
    std::string action = {};
    bool isSeparator = false;
    bool isEnabled = true;
    std::optional<std::vector<MenuItem>> submenu = {};
    std::string submenuTitle = {};
    std::weak_ptr<MenuItemTarget> target = {};
    // What the action is about (a page, an entry), handed to the target with the item.
    std::optional<PropertyValue> representedObject = {};

    static MenuItem separator() {
        MenuItem item;
        item.isSeparator = true;
        return item;
    }
    // Equal items show the same thing and send the same action to the same target.
    friend bool operator==(const MenuItem& a, const MenuItem& b) {
        return a.title == b.title && a.keyEquivalent == b.keyEquivalent && a.modifierFlags == b.modifierFlags &&
               a.action == b.action && a.isSeparator == b.isSeparator && a.isEnabled == b.isEnabled &&
               a.submenu == b.submenu && a.submenuTitle == b.submenuTitle && !a.target.owner_before(b.target) &&
               !b.target.owner_before(a.target) && a.representedObject == b.representedObject;
    }
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
    friend bool operator==(const Menu&, const Menu&) = default;
};

} // namespace orvane::platform
