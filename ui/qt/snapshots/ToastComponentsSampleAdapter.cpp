/*
 * Wraps a close ring and a copy-row model in a Qt object whose properties and invokable actions
 * stand in for the toast's adapter in QML samples. Taps and clicks are only counted. Row changes
 * re-emit `changed`. Geometry is flipped between the row model's y axis and Qt's, using the row's
 * height for frames and the window height for presses.
 */
#include "ui/qt/snapshots/ToastComponentsSampleAdapter.h"

#include "ui/qt/hud/HudColors.h"
#include "ui/qt/kit/HitShape.h"

namespace orvane::ui {

ToastComponentsSampleAdapter::ToastComponentsSampleAdapter(CloseWithProgressButton ring, platform::Logger logger,
                                                           QObject* parent)
    : QObject(parent), ring_(std::move(ring)), row_(std::move(logger)),
      rowChanged_(row_.onChange([this] { Q_EMIT changed(); })),
      ringHitShape_(new HitShape(
          [this](QPointF point) {
              // The hit shape's point is shifted by half the button size on each axis before the
              // ring tests it; with a buttonSize of 20, the point (15, 5) reaches hitTest as (5,
              // −5).
              return ring_.hitTest(point.x() - ring_.buttonSize / 2, point.y() - ring_.buttonSize / 2);
          },
          this)) {
    // These handlers replace any that the models carried, so a sample's taps and clicks only raise
    // the counters that tests read.
    ring_.onTap = [this] { ++closeTaps_; };
    row_.onClick = [this] { ++rowClicks_; };
}

void ToastComponentsSampleAdapter::configureRow(bool copied, bool hovered) {
    row_.configure(copied, hovered, ToastActionRowModel::kActionTitle, ToastActionRowModel::kActionSymbol);
    // A copied row reports rowEnabled as false, and an idle or hovered row reports it as true.
    row_.setEnabled(!copied);
}

QColor ToastComponentsSampleAdapter::closeHoverDisc() const {
    return qtColor(ring_.hoverDiscColor());
}

QColor ToastComponentsSampleAdapter::rowTint() const {
    return qtColor(row_.tint());
}

QColor ToastComponentsSampleAdapter::rowHighlight() const {
    return qtColor(row_.highlight());
}

QRectF ToastComponentsSampleAdapter::rowIconFrame() const {
    // Frames come from the row model and are flipped against the row's own height to give the
    // rectangles QML positions with.
    return flippedRect(row_.iconFrame(), row_.bounds().height);
}

QRectF ToastComponentsSampleAdapter::rowLabelFrame() const {
    return flippedRect(row_.labelFrame(), row_.bounds().height);
}

void ToastComponentsSampleAdapter::closeTapped() {
    // QML reaches the ring's tap through the handler set in the constructor, so each call adds one
    // to closeTaps.
    if (ring_.onTap)
        ring_.onTap();
}

void ToastComponentsSampleAdapter::setCloseHovered(bool hovered) {
    ring_.hovered = hovered;
    // Hover lives on the ring, not the row model, so the signal is raised here to refresh
    // closeHoverDisc and the other bound properties.
    Q_EMIT changed();
}

void ToastComponentsSampleAdapter::layoutRow(qreal width, qreal height) {
    row_.layout({width, height});
}

void ToastComponentsSampleAdapter::setRowLabelSize(qreal width, qreal height) {
    row_.setLabelIntrinsicSize({width, height});
}

void ToastComponentsSampleAdapter::rowPressed(qreal x, qreal y, qreal windowHeight, bool windowIsKey) {
    // Flips y into the model's coordinates using the window height: a press at y 10 in a window 60
    // high arrives at y 50.
    row_.mouseDown({x, windowHeight - y}, windowIsKey);
}

} // namespace orvane::ui
