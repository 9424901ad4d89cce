#pragma once

#include "platform/Geometry.h"

namespace orvane {

// A damped horizontal shake. The counter `animatableData` is animated by whole steps; each step from n to n + 1 plays
// `cycles` oscillations whose swing shrinks linearly from `amplitude` points to rest. At every whole value the content
// is in place. Only where the content is drawn moves, never its layout.
struct ShakeEffect {
    double animatableData = 0;
    double amplitude = 0;
    double cycles = 0;

    // The translation of the content: horizontal only.
    platform::Point offset() const;
};

} // namespace orvane
