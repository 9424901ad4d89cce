#pragma once

#include "platform/Log.h"
#include "ui/MenuPopupModel.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace orvane::ui {

class BorrowedInputFocus;
class MenuPopupAdapter;
class MenuPopupWindow;
class ViewEngine;

// A menu on screen without Qt Widgets: a popup window drawing its model's rows (qml/menu/MenuPopupView.qml), its
// submenus in popups of their own beside their rows. Opening validates the rows anew. While the menu is open it holds
// the pointer and the keyboard and has the keyboard focus: the arrow keys move the highlight (Right opens a submenu,
// Left closes it), Home and End light the first and the last entry, Return chooses, Escape closes the innermost popup,
// and a press outside every popup of the menu closes it. A menu that cannot take the pointer and the keyboard (another
// client holds one of them) closes at once: open without them, it would see neither the keys nor the press that should
// close it. A choice that sent an action closes the whole menu. Assistive technology reads it as a popup menu of that
// name, its entries as menu items, and the highlighted entry as the focus. Main thread only.
class QtMenuPopup {
public:
    // `name` is what assistive technology announces for the menu (a submenu takes its row's title); `onClosed` runs
    // when the menu closes, whatever closed it.
    QtMenuPopup(ViewEngine& views, std::shared_ptr<MenuPopupModel> model, QString name, platform::Logger logger,
                std::function<void()> onClosed = {});
    ~QtMenuPopup();
    QtMenuPopup(const QtMenuPopup&) = delete;
    QtMenuPopup& operator=(const QtMenuPopup&) = delete;

    // Opens the menu with its top-left corner at `point` on the display, moved as far as it takes to stay on its
    // screen.
    void openAt(QPoint point);
    void close();
    bool isOpen() const;
    // The popup's window, once it has opened; the open submenu's popup, if any.
    QQuickWindow* window() const;
    QtMenuPopup* openSubmenu() const;

    // Where an open menu of this process draws its enabled entry of that title: the entry's centre on the display.
    static std::optional<QPoint> enabledEntryOnScreen(const QString& title);

private:
    friend class MenuPopupWindow;
    friend class MenuPopupGrabFilter;
    QtMenuPopup(ViewEngine& views, std::shared_ptr<MenuPopupModel> model, QString name, QtMenuPopup* parent);

    bool build();
    void place(QPoint point);
    void hideAll();
    void handleChoice(std::size_t row, MenuPopupModel::Choice choice);
    void openSubmenuOf(std::size_t row);
    // The rows' items as the view lays them out, top to bottom.
    std::vector<QQuickItem*> rowItems() const;
    QtMenuPopup& root();
    QtMenuPopup& innermost();
    // The open popup of this menu under `global`, innermost first; null when the point is outside them all.
    QtMenuPopup* popupAt(QPoint global);
    bool holdsWindow(const QWindow* window);
    // Keys as the menu takes them; false for a key it leaves alone.
    bool handleKey(int key);
    void grabInput();

    ViewEngine& views_;
    std::shared_ptr<MenuPopupModel> model_;
    QString name_;
    std::optional<platform::Logger> logger_; // the root's; a submenu logs through it
    QtMenuPopup* parent_ = nullptr;
    std::function<void()> onClosed_;
    // Declared first: the view and its adapter go before the window they are in.
    std::unique_ptr<MenuPopupWindow> window_;
    std::unique_ptr<MenuPopupAdapter> adapter_;
    std::unique_ptr<QQuickItem> view_;
    std::unique_ptr<QObject> grabFilter_;
    // Kept after it closes: a choice inside it may be what closed it, and its window is still handling that event.
    std::unique_ptr<QtMenuPopup> submenu_;
    // While the menu holds the keyboard: the focus it took from the window that had it.
    std::unique_ptr<BorrowedInputFocus> focus_;
    bool open_ = false;
    bool grabbed_ = false;
};

} // namespace orvane::ui
