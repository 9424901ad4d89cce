/*
 * Builds the Edit submenu from a fixed table of titles, key equivalents, modifier masks and action
 * selectors. It appends that submenu to the main menu only when no main-menu item already carries
 * a submenu with the same title.
 */
#include "orvane/shell/runtime/AppEditMenu.h"

#include "platform/KeyboardEvents.h"

namespace orvane {

const std::vector<AppEditMenu::ItemSpec>& AppEditMenu::itemSpecs() {
    using namespace platform::modifier_flag;
    // A function-local static, so the table is built on the first call and shared afterwards. The
    // only separator comes before the cut entry, which sets the undo and redo entries apart from
    // the rest.
    static const std::vector<ItemSpec> specs = {
        {"Отменить", "z", command, "undo:", false},  {"Повторить", "z", command | shift, "redo:", false},
        {"Вырезать", "x", command, "cut:", true},    {"Копировать", "c", command, "copy:", false},
        {"Вставить", "v", command, "paste:", false}, {"Выбрать всё", "a", command, "selectAll:", false},
    };
    return specs;
}

bool AppEditMenu::ensureInstalled(platform::Menu& mainMenu) {
    // Only items that have a submenu are compared, so a plain item with the same title does not
    // stop the append.
    for (const auto& item : mainMenu.items)
        if (item.submenu && item.submenuTitle == kTitle)
            return false;
    mainMenu.items.push_back(makeMenuItem());
    return true;
}

platform::MenuItem AppEditMenu::makeMenuItem() {
    std::vector<platform::MenuItem> items;
    for (const auto& spec : itemSpecs()) {
        if (spec.separatorBefore)
            items.push_back(platform::MenuItem::separator());
        platform::MenuItem item;
        item.title = spec.title;
        item.keyEquivalent = spec.keyEquivalent;
        item.modifierFlags = spec.modifiers;
        item.action = spec.action;
        items.push_back(std::move(item));
    }
    platform::MenuItem edit;
    edit.title = kTitle;
    // submenuTitle is set as well as title, because ensureInstalled matches on submenuTitle.
    edit.submenuTitle = kTitle;
    edit.submenu = std::move(items);
    return edit;
}

} // namespace orvane
