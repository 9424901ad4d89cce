#include "orvane/hud/CloseWithProgressButton.h"

#include <algorithm>

namespace orvane {

double CloseWithProgressButton::arcFraction() const {
    if (!(progress > 0)) {
        return 0; // also a value that is not a number
    }
    return std::min(progress, 1.0);
}

bool CloseWithProgressButton::hitTest(double dx, double dy) const {
    const double radius = buttonSize / 2;
    return dx * dx + dy * dy <= radius * radius;
}

} // namespace orvane
