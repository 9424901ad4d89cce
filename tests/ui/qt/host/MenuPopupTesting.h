#pragma once

// What the host's tests read and click of an open menu popup: its window, found among the application's windows by
// its object name, and its rows, found by their titles in the view's tree.

#include "ui/qt/host/QtTrayIcon.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <vector>

namespace orvane::ui::testing {

// The open popups of this process, the menu first and its open submenus after it.
inline std::vector<QQuickWindow*> openMenuPopups() {
    std::vector<QQuickWindow*> found;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->objectName() == QLatin1String("orvaneMenuPopup") && window->isVisible())
            found.push_back(static_cast<QQuickWindow*>(window));
    return found;
}

inline QQuickItem* menuRowTitled(QQuickItem* item, const QString& title) {
    if (item->objectName() == QLatin1String("menuRow") && item->property("rowTitle").toString() == title)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* row = menuRowTitled(child, title))
            return row;
    return nullptr;
}

// Clicks the row of that title in the popup as a user does; false when the popup shows no such row.
[[nodiscard]] inline bool clickMenuRow(QQuickWindow* popup, const QString& title) {
    QQuickItem* row = menuRowTitled(popup->contentItem(), title);
    if (!row)
        return false;
    const double middle = row->mapToScene(QPointF(0, row->height() / 2)).y();
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, QPoint(popup->width() / 2, static_cast<int>(middle)));
    return true;
}

// The tray icons of this process.
inline std::vector<QtTrayIcon*> trayIcons() {
    std::vector<QtTrayIcon*> found;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* icon = dynamic_cast<QtTrayIcon*>(window))
            found.push_back(icon);
    return found;
}

// A press of `button` on the icon, as the tray's display delivers it to the embedded window.
inline void pressTrayIcon(QtTrayIcon& icon, Qt::MouseButton button) {
    const QPointF at(4, 4);
    QMouseEvent press(QEvent::MouseButtonPress, at, icon.mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(&icon, &press);
}

} // namespace orvane::ui::testing
