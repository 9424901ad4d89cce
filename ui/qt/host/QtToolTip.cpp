/*
 * Sizes one line of text in the application font and places a frameless tooltip window just below
 * a global point. Near a screen's bottom or right edge it moves the window above the point or
 * pulls it left. It then paints the palette's tooltip colours with a one-pixel outline and the
 * text centred.
 */
#include "ui/qt/host/QtToolTip.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>

namespace orvane::ui {

namespace {

constexpr int kPadding = 6;
// Below the pointer's hot spot, clear of the cursor's own picture.
constexpr int kBelowPointer = 20;

} // namespace

QtToolTip::QtToolTip(QString text) : text_(std::move(text)) {
    setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
}

void QtToolTip::showBelow(QPoint global) {
    const QSize text = QFontMetrics(QGuiApplication::font()).size(Qt::TextSingleLine, text_);
    // For example, a pointer at (100, 500) and text measuring 80×14 give a frame at (100, 520)
    // sized 92×26.
    QRect frame(QPoint(global.x(), global.y() + kBelowPointer), text + QSize(2 * kPadding, 2 * kPadding));
    if (const QScreen* screen = QGuiApplication::screenAt(global)) {
        const QRect area = screen->geometry();
        if (frame.bottom() > area.bottom())
            frame.moveBottom(global.y() - kBelowPointer / 2);
        if (frame.right() > area.right())
            frame.moveRight(area.right());
    }
    setGeometry(frame);
    show();
}

void QtToolTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette palette = QGuiApplication::palette();
    painter.fillRect(QRect(QPoint(), size()), palette.color(QPalette::ToolTipBase));
    painter.setPen(palette.color(QPalette::ToolTipText));
    // Taking one pixel off the size keeps the outline's right and bottom edges inside the window.
    painter.drawRect(QRect(QPoint(), size() - QSize(1, 1)));
    painter.setFont(QGuiApplication::font());
    painter.drawText(QRect(QPoint(), size()), Qt::AlignCenter, text_);
}

} // namespace orvane::ui
