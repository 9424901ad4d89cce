#pragma once

#include "platform/Menu.h"

#include <memory>

class QMenu;

namespace orvane::concurrency {
class Executor;
}

namespace orvane::ui {

// A menu of data as a Qt menu: titles, separators, submenus, enabled states, key equivalents shown as shortcuts with
// Ctrl standing for Command (Linux applications take Command's shortcuts with Control). Each time the menu (or one of
// its submenus) is about to show, every entry asks its target whether it is enabled: an entry without an action, or
// whose target is gone, shows disabled. Choosing an entry sends its action with the item to its target, held weakly,
// on `main` (never inside Qt's handling of the choice, which a target that rebuilds the menu would pull from under).
void fillQtMenu(QMenu& menu, const platform::Menu& source, concurrency::Executor& main);

} // namespace orvane::ui
