/*
 * Builds popup rows from menu items and keeps the highlight and the choices consistent with them.
 * items_, rows_ and submenus_ share one index, so a row number picks the item, its row and its
 * child model alike. validate refreshes enablement, the highlight calls all go through step and
 * canChoose, and choose posts actions to the main executor.
 */
#include "ui/MenuPopupModel.h"

#include "concurrency/Executor.h"
#include "platform/KeyboardEvents.h"

#include <algorithm>
#include <cctype>

namespace orvane::ui {

namespace {

// Whether an entry can be chosen now: it has an action, its target lives and says yes.
bool validated(const platform::MenuItem& item) {
    if (item.action.empty())
        return false;
    // The target is held weakly; an expired one locks to null, so the entry shows disabled.
    const auto target = item.target.lock();
    return target && target->validateMenuItem(item);
}

std::string upperAscii(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

// Example: "q" with no modifier flags gives "Ctrl+Q"; with command and shift set it gives
// "Ctrl+Shift+Q".
std::string menuShortcutText(const platform::MenuItem& item) {
    if (item.keyEquivalent.empty())
        return {};
    namespace flag = platform::modifier_flag;
    // A key equivalent without modifiers takes Command, as the platform's menus give it.
    const std::uint64_t modifiers = item.modifierFlags == 0 ? flag::command : item.modifierFlags;
    std::string text;
    if (modifiers & (flag::command | flag::control))
        text += "Ctrl+";
    if (modifiers & flag::option)
        text += "Alt+";
    if (modifiers & flag::shift)
        text += "Shift+";
    return text + upperAscii(item.keyEquivalent);
}

MenuPopupModel::MenuPopupModel(std::vector<platform::MenuItem> items, concurrency::Executor& main)
    : items_(std::move(items)), main_(main) {
    for (const auto& item : items_) {
        // A submenu row starts enabled from the item's flag alone, since it needs no action; a
        // separator is never enabled.
        rows_.push_back({.title = item.isSeparator ? std::string() : item.title,
                         .shortcut = item.submenu || item.isSeparator ? std::string() : menuShortcutText(item),
                         .isSeparator = item.isSeparator,
                         .isEnabled = !item.isSeparator && item.isEnabled && (item.submenu || !item.action.empty()),
                         .hasSubmenu = !item.isSeparator && item.submenu.has_value()});
        // A null entry keeps submenus_ as long as rows_, so submenu(row) can index it directly.
        submenus_.push_back(item.submenu && !item.isSeparator ? std::make_shared<MenuPopupModel>(*item.submenu, main)
                                                              : nullptr);
    }
}

void MenuPopupModel::validate() {
    // Submenu and separator rows keep the state the constructor gave them; only action rows ask
    // their target again.
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (!rows_[row].isSeparator && !rows_[row].hasSubmenu)
            rows_[row].isEnabled = validated(items_[row]);
    highlighted_.reset();
}

bool MenuPopupModel::canChoose(std::size_t row) const {
    return row < rows_.size() && rows_[row].isEnabled;
}

void MenuPopupModel::highlight(std::optional<std::size_t> row) {
    highlighted_ = row && canChoose(*row) ? row : std::nullopt;
}

void MenuPopupModel::step(int direction) {
    const auto count = static_cast<std::ptrdiff_t>(rows_.size());
    auto at = highlighted_ ? static_cast<std::ptrdiff_t>(*highlighted_) : (direction > 0 ? -1 : count);
    for (std::ptrdiff_t tried = 0; tried < count; ++tried) {
        // Adding count keeps the sum non-negative before the modulo. Example, four rows, nothing
        // lit, going back: at starts at 4, then (4 - 1 + 4) % 4 = 3, the last row. After count
        // misses the highlight is left as it was, and an empty menu never reaches the modulo.
        at = (at + direction + count) % count;
        if (canChoose(static_cast<std::size_t>(at))) {
            highlighted_ = static_cast<std::size_t>(at);
            return;
        }
    }
}

void MenuPopupModel::highlightNext() {
    step(1);
}

void MenuPopupModel::highlightPrevious() {
    step(-1);
}

void MenuPopupModel::highlightFirst() {
    highlighted_.reset();
    step(1);
}

void MenuPopupModel::highlightLast() {
    highlighted_.reset();
    step(-1);
}

MenuPopupModel::Choice MenuPopupModel::choose(std::size_t row) {
    if (!canChoose(row))
        return Choice::nothing;
    // The row stays lit even when it only opens a submenu, marking which parent row is open.
    highlighted_ = row;
    if (rows_[row].hasSubmenu)
        return Choice::openSubmenu;
    // The item is copied into the task and its target locked only when the task runs; a target
    // gone by then gets nothing.
    main_.post([item = items_[row]] {
        if (const auto target = item.target.lock())
            target->performAction(item.action, item);
    });
    return Choice::closeMenu;
}

MenuPopupModel::Choice MenuPopupModel::chooseHighlighted() {
    return highlighted_ ? choose(*highlighted_) : Choice::nothing;
}

std::shared_ptr<MenuPopupModel> MenuPopupModel::submenu(std::size_t row) const {
    return row < submenus_.size() ? submenus_[row] : nullptr;
}

} // namespace orvane::ui
