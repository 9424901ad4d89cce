#include "ui/qt/host/WindowBackgroundDrag.h"

#include <QMouseEvent>
#include <QQuickWindow>

namespace orvane::ui {

WindowBackgroundDrag::WindowBackgroundDrag(QQuickItem& parent) {
    setObjectName(QStringLiteral("windowBackgroundDrag"));
    setParentItem(&parent);
    // Below every item of the view, so the view's controls take their presses first.
    setZ(-1);
    setAcceptedMouseButtons(Qt::LeftButton);
    setSize(parent.size());
    QObject::connect(&parent, &QQuickItem::widthChanged, this, [this, &parent] { setWidth(parent.width()); });
    QObject::connect(&parent, &QQuickItem::heightChanged, this, [this, &parent] { setHeight(parent.height()); });
}

void WindowBackgroundDrag::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !window()) {
        event->ignore();
        return;
    }
    event->accept();
    ++moveRequests_;
    // The window manager runs the move from here on, following the pointer until the button is released.
    static_cast<void>(window()->startSystemMove());
}

} // namespace orvane::ui
