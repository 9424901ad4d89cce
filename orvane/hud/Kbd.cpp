/*
 * Gives each key-cap size its font size, minimum width, height and padding, and from a measured
 * label width derives the cap's outer size.
 */
#include "orvane/hud/Kbd.h"

#include <algorithm>

namespace orvane {

Kbd::Metrics Kbd::metrics(KbdSize size) {
    switch (size) {
    case KbdSize::sm:
        return {.fontPointSize = 10, .minimumWidth = 18, .height = 18, .horizontalPadding = 4};
    case KbdSize::md:
        return {.fontPointSize = 12, .minimumWidth = 24, .height = 24, .horizontalPadding = 6};
    case KbdSize::lg:
        return {.fontPointSize = 14, .minimumWidth = 34, .height = 30, .horizontalPadding = 8};
    }
    // Reached only by a value outside the three sizes, which then gets the md metrics.
    return metrics(KbdSize::md);
}

platform::Size Kbd::capSize(double labelWidth) const {
    const Metrics m = metrics(size);
    // Worked example: md with a 10-point label gives max(24, 10) + 2·6 = 36 by 24, and a 30-point
    // label gives 42 by 24.
    return {std::max(m.minimumWidth, labelWidth) + 2 * m.horizontalPadding, m.height};
}

} // namespace orvane
