#pragma once

#include "platform/Geometry.h"

#include <QRect>

namespace orvane::ui {

// Between Qt's global coordinates, which grow downwards from the top-left of the virtual desktop, and the screens'
// space of the ports, which grows upwards from the primary display's bottom-left corner. Without a primary display
// the two origins are taken to meet at (0, 0).
platform::Rect toScreenSpace(const QRect& area);
// The Qt rectangle nearest to `frame`: its edges are rounded to whole points, so a frame that came from Qt maps back
// to the same rectangle.
QRect fromScreenSpace(const platform::Rect& frame);

} // namespace orvane::ui
