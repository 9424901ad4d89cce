#include "ui/qt/host/QtTrayIcon.h"

#include "ui/qt/host/QtToolTip.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

namespace orvane::ui {

namespace {

// Trays size their icons to their own height; this is the size asked for until the tray says.
constexpr int kIconPixels = 24;
// The pause before a tooltip shows, so that a pointer passing over the icon raises nothing.
constexpr int kToolTipDelayMilliseconds = 700;

} // namespace

QtTrayIcon::QtTrayIcon() {
    setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    // A tray gives an embedded window the size its size hints ask for at least, a pixel wide when they ask for none.
    setMinimumSize(QSize(kIconPixels, kIconPixels));
    resize(kIconPixels, kIconPixels);
    setTitle(QStringLiteral("Tavrin"));
    toolTipDelay_.setSingleShot(true);
    toolTipDelay_.setInterval(kToolTipDelayMilliseconds);
    QObject::connect(&toolTipDelay_, &QTimer::timeout, this, [this] {
        if (toolTip_.isEmpty())
            return;
        shownToolTip_ = std::make_unique<QtToolTip>(toolTip_);
        shownToolTip_->showBelow(QCursor::pos());
    });
}

QtTrayIcon::~QtTrayIcon() = default;

void QtTrayIcon::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void QtTrayIcon::setToolTip(QString toolTip) {
    toolTip_ = std::move(toolTip);
    if (shownToolTip_ && toolTip_.isEmpty())
        shownToolTip_.reset();
    else if (shownToolTip_)
        (shownToolTip_ = std::make_unique<QtToolTip>(toolTip_))->showBelow(QCursor::pos());
}

void QtTrayIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The tray's own background is not ours to read through a window of the display's depth: the desktop's window
    // colour stands in for it.
    painter.fillRect(QRect(QPoint(), size()), QGuiApplication::palette().color(QPalette::Window));
    if (picture_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int side = std::min(width(), height());
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawImage(square, picture_);
}

void QtTrayIcon::mousePressEvent(QMouseEvent* event) {
    toolTipDelay_.stop();
    shownToolTip_.reset();
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && onClick)
        onClick(event->globalPosition().toPoint());
    event->accept();
}

bool QtTrayIcon::event(QEvent* event) {
    if (event->type() == QEvent::Enter) {
        toolTipDelay_.start();
    } else if (event->type() == QEvent::Leave) {
        toolTipDelay_.stop();
        shownToolTip_.reset();
    }
    return QRasterWindow::event(event);
}

} // namespace orvane::ui
