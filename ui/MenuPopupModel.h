#pragma once

#include "platform/Menu.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::concurrency {
class Executor;
}

namespace orvane::ui {

// A menu of data as a popup shows it: one row per item (titles, separators, submenu arrows, key equivalents written
// as Linux shortcuts with Ctrl standing for Command, which Linux applications take Command's shortcuts with), which
// rows can be chosen, and the row the pointer or the arrow keys highlight. Each time the menu opens, every entry asks
// its target whether it is enabled: an entry without an action, or whose target is gone, shows disabled. Choosing an
// entry sends its action with the item to its target, held weakly, on `main` (never inside the popup's handling of the
// choice, which a target that rebuilds the menu would pull from under). Main thread only.
class MenuPopupModel {
public:
    struct Row {
        std::string title = {};
        std::string shortcut = {};
        bool isSeparator = false;
        bool isEnabled = false;
        bool hasSubmenu = false;
        friend bool operator==(const Row&, const Row&) = default;
    };
    // What the popup does after a choice: nothing (a disabled row, a separator), close the whole menu (an action was
    // sent), or open the row's submenu.
    enum class Choice { nothing, closeMenu, openSubmenu };

    MenuPopupModel(std::vector<platform::MenuItem> items, concurrency::Executor& main);

    const std::vector<Row>& rows() const { return rows_; }
    std::optional<std::size_t> highlighted() const { return highlighted_; }

    // The menu opens: the targets are asked again and nothing is highlighted.
    void validate();
    // The pointer is over `row` (none: it left the rows): only a row that can be chosen lights up.
    void highlight(std::optional<std::size_t> row);
    // The arrow keys: the next (previous) row that can be chosen, wrapping round; the first (last) when none is lit.
    void highlightNext();
    void highlightPrevious();
    // Home and End: the first (last) row that can be chosen, whatever is lit.
    void highlightFirst();
    void highlightLast();
    Choice choose(std::size_t row);
    // Return or Enter: the highlighted row, when one is.
    Choice chooseHighlighted();
    // The menu of a submenu row; null for any other row.
    std::shared_ptr<MenuPopupModel> submenu(std::size_t row) const;

private:
    bool canChoose(std::size_t row) const;
    void step(int direction);

    std::vector<platform::MenuItem> items_;
    std::vector<Row> rows_;
    std::vector<std::shared_ptr<MenuPopupModel>> submenus_;
    concurrency::Executor& main_;
    std::optional<std::size_t> highlighted_;
};

// The shortcut a key equivalent is shown as ("Ctrl+Q"); empty for an item without one.
std::string menuShortcutText(const platform::MenuItem& item);

} // namespace orvane::ui
