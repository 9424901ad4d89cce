/*
 * Wraps a dialog-flagged, application-modal Quick window and a nested event loop. place sizes the
 * view and centres it, show raises it with focus, and runUntilEnded blocks in the loop until end.
 * An event filter turns the window manager's close into closeRequested while the dialog is still
 * running.
 */
#include "ui/qt/host/ModalDialogWindow.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

namespace orvane::ui {

ModalDialogWindow::ModalDialogWindow(QColor background, std::function<void()> closeRequested)
    : closeRequested_(std::move(closeRequested)) {
    window_.setFlags(Qt::Dialog);
    window_.setModality(Qt::ApplicationModal);
    window_.setColor(background);
    window_.installEventFilter(this);
}

ModalDialogWindow::~ModalDialogWindow() {
    window_.removeEventFilter(this);
}

void ModalDialogWindow::place(QQuickItem& view, QSize size) {
    view.setParentItem(window_.contentItem());
    view.setSize(QSizeF(size));
    window_.setMinimumSize(size);
    window_.setMaximumSize(size);
    window_.resize(size);
    // Without a primary screen the window keeps Qt's default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size);
        frame.moveCenter(screen->availableGeometry().center());
        window_.setPosition(frame.topLeft());
    }
}

void ModalDialogWindow::show(QQuickItem& view) {
    window_.show();
    window_.requestActivate();
    view.forceActiveFocus();
}

void ModalDialogWindow::runUntilEnded() {
    // If end already ran, for example during show, exec is skipped: a quit issued before exec
    // would not stop it.
    if (!ended_)
        loop_.exec(QEventLoop::DialogExec);
    window_.hide();
}

void ModalDialogWindow::end() {
    ended_ = true;
    loop_.quit();
}

bool ModalDialogWindow::eventFilter(QObject* watched, QEvent* event) {
    // Once ended, a close event passes through untouched.
    if (watched == &window_ && event->type() == QEvent::Close && !ended_) {
        event->ignore();
        if (closeRequested_)
            closeRequested_();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvane::ui
