/*
 * Converts rectangles between Qt's downward-growing global coordinates and an upward-growing space
 * anchored at the primary screen's bottom-left corner, flipping y about that screen's bottom edge.
 */
#include "ui/qt/host/ScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace orvane::ui {

namespace {

QRect primaryArea() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

int whole(double value) {
    return static_cast<int>(std::lround(value));
}

} // namespace

platform::Rect toScreenSpace(const QRect& area) {
    const QRect origin = primaryArea();
    // For example, a primary screen at (0, 0) sized 1920×1080 and an area at (100, 200) sized
    // 300×400 give an origin of (100, 480), because 1080 − 600 = 480.
    return platform::Rect{{static_cast<double>(area.x() - origin.x()),
                           static_cast<double>((origin.y() + origin.height()) - (area.y() + area.height()))},
                          {static_cast<double>(area.width()), static_cast<double>(area.height())}};
}

QRect fromScreenSpace(const platform::Rect& frame) {
    const QRect origin = primaryArea();
    const int left = whole(frame.minX());
    // Each edge is rounded on its own, so 10.4 to 20.6 becomes 10 to 21, a width of 11.
    const int right = whole(frame.maxX());
    const int bottom = whole(frame.minY());
    const int top = whole(frame.maxY());
    return QRect(origin.x() + left, origin.y() + origin.height() - top, right - left, top - bottom);
}

} // namespace orvane::ui
