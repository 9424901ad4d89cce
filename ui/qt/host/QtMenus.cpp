#include "ui/qt/host/QtMenus.h"

#include "concurrency/Executor.h"
#include "platform/KeyboardEvents.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

#include <utility>
#include <vector>

namespace orvane::ui {

namespace {

constexpr const char* kBindingName = "orvaneMenuBinding";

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

// Whether an entry can be chosen now: it has an action, its target lives and says yes.
bool validated(const platform::MenuItem& item) {
    if (item.action.empty())
        return false;
    const auto target = item.target.lock();
    return target && target->validateMenuItem(item);
}

// What one Qt menu's entries stand for: their items, validated each time the menu is about to show. A child of the
// menu, replaced whole when the menu is filled again.
class MenuBinding final : public QObject {
public:
    MenuBinding(QMenu& menu, concurrency::Executor& main) : QObject(&menu), main_(main) {
        setObjectName(QString::fromLatin1(kBindingName));
        QObject::connect(&menu, &QMenu::aboutToShow, this, [this] { validate(); });
    }

    void bind(QAction& action, const platform::MenuItem& item) {
        entries_.emplace_back(&action, item);
        QObject::connect(&action, &QAction::triggered, this, [this, item] { send(item); });
    }

private:
    void validate() {
        for (auto& [action, item] : entries_)
            if (action)
                action->setEnabled(validated(item));
    }
    void send(const platform::MenuItem& item) {
        main_.post([target = item.target, item] {
            if (const auto alive = target.lock())
                alive->performAction(item.action, item);
        });
    }

    concurrency::Executor& main_;
    std::vector<std::pair<QPointer<QAction>, platform::MenuItem>> entries_;
};

void addItems(QMenu& menu, const std::vector<platform::MenuItem>& items, concurrency::Executor& main) {
    auto* binding = new MenuBinding(menu, main); // owned by `menu`
    for (const auto& item : items) {
        if (item.isSeparator) {
            menu.addSeparator();
            continue;
        }
        const QString title = QString::fromStdString(item.title);
        if (item.submenu) {
            QMenu* submenu = menu.addMenu(title); // owned by `menu`
            addItems(*submenu, *item.submenu, main);
            submenu->setEnabled(item.isEnabled);
            continue;
        }
        QAction* action = menu.addAction(title); // owned by `menu`
        action->setEnabled(item.isEnabled && !item.action.empty());
        if (const QString shortcut = shortcutText(item); !shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
        binding->bind(*action, item);
    }
}

} // namespace

void fillQtMenu(QMenu& menu, const platform::Menu& source, concurrency::Executor& main) {
    menu.clear();
    // The submenus and the binding of the menu's last filling go with its entries.
    for (QMenu* submenu : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        delete submenu;
    delete menu.findChild<QObject*>(QString::fromLatin1(kBindingName), Qt::FindDirectChildrenOnly);
    addItems(menu, source.items, main);
}

} // namespace orvane::ui
