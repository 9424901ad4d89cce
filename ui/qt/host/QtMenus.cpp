#include "ui/qt/host/QtMenus.h"

#include "platform/KeyboardEvents.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace orvane::ui {

namespace {

QString shortcutText(const platform::MenuItem& item) {
    if (item.keyEquivalent.empty())
        return {};
    namespace flag = platform::modifier_flag;
    // A key equivalent without modifiers takes Command, as the platform's menus give it.
    const std::uint64_t modifiers = item.modifierFlags == 0 ? flag::command : item.modifierFlags;
    QString text;
    if (modifiers & (flag::command | flag::control))
        text += QStringLiteral("Ctrl+");
    if (modifiers & flag::option)
        text += QStringLiteral("Alt+");
    if (modifiers & flag::shift)
        text += QStringLiteral("Shift+");
    return text + QString::fromStdString(item.keyEquivalent).toUpper();
}

void addItems(QMenu& menu, const std::vector<platform::MenuItem>& items) {
    for (const auto& item : items) {
        if (item.isSeparator) {
            menu.addSeparator();
            continue;
        }
        const QString title = QString::fromStdString(item.title);
        if (item.submenu) {
            QMenu* submenu = menu.addMenu(title); // owned by `menu`
            addItems(*submenu, *item.submenu);
            submenu->setEnabled(item.isEnabled);
            continue;
        }
        QAction* action = menu.addAction(title); // owned by `menu`
        action->setEnabled(item.isEnabled && !item.action.empty());
        if (const QString shortcut = shortcutText(item); !shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
    }
}

} // namespace

void fillQtMenu(QMenu& menu, const platform::Menu& source) {
    menu.clear();
    addItems(menu, source.items);
}

} // namespace orvane::ui
