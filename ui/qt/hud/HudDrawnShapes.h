#pragma once

#include "ui/qt/hud/HudDrawnRegion.h"

#include <vector>

class QQuickItem;

namespace orvane::ui {

// What the items under `root` draw now, in the scene's coordinates: every item that shows (visible, and not made
// wholly transparent by its own or an ancestor's opacity) and draws content of its own. A rectangle is its rounded
// outline, unless it is both clear and without border; the recording layer is the shapes of its layers; any other
// drawing item (text, icon, canvas) is its bounding rectangle. Clipping is not looked at: the HUD's views draw their
// items inside their parents.
std::vector<HudDrawnShape> hudDrawnShapes(QQuickItem& root);

} // namespace orvane::ui
