#pragma once

#include "platform/Menu.h"

#include <memory>

class QMenu;

namespace orvane::ui {

// A menu of data as a Qt menu: titles, separators, submenus, enabled states, key equivalents shown as shortcuts with
// Ctrl standing for Command (Linux applications take Command's shortcuts with Control). Choosing an item sends its
// action to its target; the targets validate their items each time the menu opens.
void fillQtMenu(QMenu& menu, const platform::Menu& source);

} // namespace orvane::ui
